#include "run/driver.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "compare/anova_report.hpp"
#include "compare/comparison_plot.hpp"
#include "compare/group_factors.hpp"
#include "compare/group_results.hpp"
#include "group/group_analysis.hpp"
#include "run/discovery.hpp"
#include "base/task_log.hpp"
#include "text/number_text.hpp"

namespace fs = std::filesystem;

namespace mst {

namespace {

// Creates `path` with its parents; an existing folder is accepted.
void make_folder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        const std::string why = ec ? ec.message() : "a file is in the way";
        throw std::runtime_error(fmt::format("cannot create folder '{}': {}", path, why));
    }
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);  // follows links
}

std::string join(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// What one run carries besides its options.
struct RunContext {
    const AnalysisSettings& settings;
    // The command line when some setting differs from its default; empty otherwise.
    std::string command_line;
};

std::vector<std::string> replicate_files_in(const std::string& folder, const AnalysisSettings& settings) {
    return exclude_bookkeeping_files(wildcard_search(folder, settings.input_file_ext));
}

// After the start line: the command line and every setting that differs from
// its default, so that the log says how to reproduce the run. Nothing when
// every setting is at its default.
void log_settings(const std::string& output_dir, const RunContext& run) {
    if (run.command_line.empty()) return;
    write_task_log(output_dir, "Command line: " + run.command_line);
    write_task_log(output_dir, "Settings differing from the defaults: " +
                                   non_default_settings_text(run.settings));
}

RunStatus run_single_group(const RunOptions& options, const std::string& output_root,
                           const std::string& timestamp, const RunContext& run) {
    const std::string output_dir = join(output_root, "MST_Analysis_Veltra_v8_" + timestamp);
    if (!exists(output_dir)) make_folder(output_dir);
    write_task_log(output_dir, ">>> Ostrelle Engine (Veltra Publication Grade v8) Started.");
    log_settings(output_dir, run);

    std::vector<std::string> file_list;
    if (!options.file_patterns.empty()) {
        for (const auto& pattern : options.file_patterns) {
            if (exists(pattern)) {
                file_list.push_back(pattern);
            } else {
                write_task_log(output_dir, "Warning: File not found: " + pattern);
            }
        }
    } else if (!options.input_dir.empty()) {
        file_list = replicate_files_in(options.input_dir, run.settings);
    } else {
        file_list = replicate_files_in("", run.settings);
    }

    if (file_list.empty()) {
        write_task_log(output_dir, "Error: No CSV files found.");
        return RunStatus::nothing_analysed;
    }

    const GroupRecord group = analyze_group(file_list, output_dir, std::nullopt, run.settings, run.command_line);

    std::cout << '\n'
              << "결과가 저장되었습니다: " << output_dir << '\n'
              << "5가지 색상 테마의 그래프가 생성되었습니다." << '\n'
              << "Figure captions와 Data availability statement가 생성되었습니다." << '\n'
              << std::flush;
    return group.ok && !group.replicate_kds.empty() ? RunStatus::completed : RunStatus::nothing_analysed;
}

RunStatus run_multi_group(const RunOptions& options, const std::string& output_root,
                          const std::string& timestamp, const RunContext& run) {
    const std::string master_output_dir =
        join(output_root, "MST_MultiGroup_Analysis_v8_" + timestamp);
    make_folder(master_output_dir);
    write_task_log(master_output_dir, ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.");
    log_settings(master_output_dir, run);

    std::vector<std::string> target_folders;
    if (!options.group_folders.empty()) {
        for (const auto& folder : options.group_folders) {
            if (is_folder(folder)) target_folders.push_back(folder);
        }
    } else {
        for (auto& entry : wildcard_search("", "MST_data*")) {
            if (is_folder(entry)) target_folders.push_back(std::move(entry));
        }
    }

    if (target_folders.empty()) {
        write_task_log(master_output_dir, "Error: No folders starting with 'MST_data' found.");
        return RunStatus::nothing_analysed;
    }
    write_task_log(master_output_dir, fmt::format("Found {} target folders: {}",
                                                  target_folders.size(),
                                                  quoted_list_text(target_folders)));

    GroupResults group_results;
    for (const auto& folder : target_folders) {
        const std::string folder_name = last_component(folder);
        const std::string group_output_dir = join(master_output_dir, "Analysis_" + folder_name);
        make_folder(group_output_dir);

        const std::vector<std::string> file_list = replicate_files_in(folder, run.settings);
        if (file_list.empty()) continue;

        write_task_log(master_output_dir, ">>> Processing Folder: " + folder_name);
        GroupRecord group = analyze_group(file_list, group_output_dir, folder_name, run.settings,
                                          run.command_line);
        if (group.ok && !group.replicate_kds.empty()) {
            store_group_result(group_results, folder_name, group.replicate_kds);
        }
    }

    if (group_results.size() >= 2) {
        plot_prism_style_comparison(group_results, master_output_dir,
                                    ComparisonOptions{run.settings.seed, run.settings.draw_figures});
        perform_anova_analysis(group_results, master_output_dir);
        const auto organized = organize_groups_by_factor(group_results);
        write_task_log(master_output_dir,
                       fmt::format(">>> Organized {} groups by extracted factors.", organized.size()));
        std::cout << '\n'
                  << "성공적으로 다중 그룹 분석이 완료되었습니다." << '\n'
                  << "결과 경로: " << master_output_dir << '\n'
                  << std::flush;
    } else if (group_results.size() == 1) {
        write_task_log(master_output_dir,
                       "Warning: Only one valid group found. Cannot perform comparison.");
    } else {
        write_task_log(master_output_dir, "Error: No valid data extracted from folders.");
        return RunStatus::nothing_analysed;
    }
    return RunStatus::completed;
}

}  // namespace

RunStatus main(const RunOptions& options, const AnalysisSettings& settings, const std::string& command_line) {
    const std::string timestamp = local_timestamp();
    const std::string output_root =
        options.output_root.empty() ? fs::current_path().string() : fs::absolute(options.output_root).string();
    const RunContext run{settings, settings == AnalysisSettings{} ? std::string() : command_line};
    const bool single = options.single_group_mode || !options.multi_group_mode;
    return single ? run_single_group(options, output_root, timestamp, run)
                  : run_multi_group(options, output_root, timestamp, run);
}

}  // namespace mst
