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
#include "run/settings.hpp"
#include "run/task_log.hpp"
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

std::vector<std::string> replicate_files_in(const std::string& folder) {
    return exclude_bookkeeping_files(wildcard_search(folder, INPUT_FILE_EXT));
}

void run_single_group(const RunOptions& options, const std::string& working_dir,
                      const std::string& timestamp) {
    const std::string output_dir = join(working_dir, "MST_Analysis_Veltra_v8_" + timestamp);
    if (!exists(output_dir)) make_folder(output_dir);
    write_task_log(output_dir, ">>> Ostrelle Engine (Veltra Publication Grade v8) Started.");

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
        file_list = replicate_files_in(options.input_dir);
    } else {
        file_list = replicate_files_in("");
    }

    if (file_list.empty()) {
        write_task_log(output_dir, "Error: No CSV files found.");
        return;
    }

    analyze_single_group(file_list, output_dir, std::nullopt);

    std::cout << '\n'
              << "결과가 저장되었습니다: " << output_dir << '\n'
              << "5가지 색상 테마의 그래프가 생성되었습니다." << '\n'
              << "Figure captions와 Data availability statement가 생성되었습니다." << '\n'
              << std::flush;
}

void run_multi_group(const RunOptions& options, const std::string& working_dir,
                     const std::string& timestamp) {
    const std::string master_output_dir =
        join(working_dir, "MST_MultiGroup_Analysis_v8_" + timestamp);
    make_folder(master_output_dir);
    write_task_log(master_output_dir, ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.");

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
        return;
    }
    write_task_log(master_output_dir, fmt::format("Found {} target folders: {}",
                                                  target_folders.size(),
                                                  quoted_list_text(target_folders)));

    GroupResults group_results;
    for (const auto& folder : target_folders) {
        const std::string folder_name = last_component(folder);
        const std::string group_output_dir = join(master_output_dir, "Analysis_" + folder_name);
        make_folder(group_output_dir);

        const std::vector<std::string> file_list = replicate_files_in(folder);
        if (file_list.empty()) continue;

        write_task_log(master_output_dir, ">>> Processing Folder: " + folder_name);
        auto kds = analyze_single_group(file_list, group_output_dir, folder_name);
        if (kds && !kds->empty()) store_group_result(group_results, folder_name, std::move(*kds));
    }

    if (group_results.size() >= 2) {
        plot_prism_style_comparison(group_results, master_output_dir);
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
    }
}

}  // namespace

void main(const RunOptions& options) {
    const std::string timestamp = local_timestamp();
    const std::string working_dir = fs::current_path().string();
    const bool single = options.single_group_mode || !options.multi_group_mode;
    if (single) {
        run_single_group(options, working_dir, timestamp);
    } else {
        run_multi_group(options, working_dir, timestamp);
    }
}

}  // namespace mst
