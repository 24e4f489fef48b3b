#include "run/driver.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "compare/anova_report.hpp"
#include "compare/comparison_plot.hpp"
#include "compare/group_factors.hpp"
#include "compare/group_results.hpp"
#include "figures/figure_queue.hpp"
#include "figures/figure_sink.hpp"
#include "group/group_analysis.hpp"
#include "group/group_figures.hpp"
#include "group/group_writer.hpp"
#include "plot/save.hpp"
#include "plot/threads.hpp"
#include "run/comparison_ahead.hpp"
#include "run/discovery.hpp"
#include "run/output_folders.hpp"
#include "run/run_manifest.hpp"
#include "run/run_overview.hpp"
#include "run/run_record.hpp"
#include "run/run_tables.hpp"
#include "base/interrupt.hpp"
#include "base/ordered_tasks.hpp"
#include "base/task_log.hpp"
#include "text/number_text.hpp"
#include "text/own_folder.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace mst {

namespace {

// Logs a line when the log can still be written; a log that cannot is
// already the failure being reported.
void try_log(const std::string& output_dir, const std::string& message) {
    try {
        write_task_log(output_dir, message);
    } catch (const std::exception&) {
    }
}

// Runs `body`; when a failure or an interruption ends the run, the task log
// says so before it propagates.
template <typename Body>
RunStatus log_failure_and_rethrow(const std::string& output_dir, Body&& body) {
    try {
        return body();
    } catch (const RunInterrupted& stop) {
        try_log(output_dir, fmt::format("Run interrupted by {}: it stopped after its last completed step; "
                                        "no file was left half-written.",
                                        signal_name(stop.signal)));
        throw;
    } catch (const std::exception& e) {
        try_log(output_dir, fmt::format("Run ended by a failure: {}", e.what()));
        throw;
    }
}

// What one run carries besides its options.
struct RunContext {
    const AnalysisSettings& settings;
    int jobs;  // groups analysed at once
    // The command line when some setting differs from its default; empty otherwise.
    std::string command_line;
    // Draws the groups' figures ahead on `jobs` threads; none with one job.
    FigureQueue* figures = nullptr;
    // The working folder (the current folder), absolute.
    fs::path working_folder;
    // The folder the run's own folder is made in (-o), absolute.
    fs::path output_root;
};

// A run that analysed something: complete, or with output errors.
RunStatus completed_status(const RunRecord& trace) {
    int errors = trace.output_errors;
    for (const RunGroup& g : trace.groups) errors += g.record.output_errors;
    if (errors != 0) return RunStatus::output_errors;
    return trace.inputs_not_analysed == 0 ? RunStatus::completed : RunStatus::inputs_not_analysed;
}

// The files of `folder` that are no replicate of it: those the bookkeeping
// filter dropped, then those the pattern did not match (`searched` as for
// replicate_files_in).
void note_unlisted_files(RunRecord& trace, const std::string& folder, const RunContext& run,
                         const std::string& searched = {}) {
    const UnlistedFiles unlisted =
        unlisted_files(folder, run.settings.input_file_ext, run.working_folder, searched);
    for (const std::string& path : unlisted.filtered) trace.inputs.push_back({path, InputStatus::skipped_filter, ""});
    for (const std::string& path : unlisted.not_matched) trace.inputs.push_back({path, InputStatus::not_matched, ""});
}

// A replicate file listed twice in its folder (a symbolic or hard link to
// another one) is read once: the task log says so, the manifest lists the repeat.
void log_repeated_files(const std::string& output_dir, const std::vector<RepeatedPath>& repeats) {
    for (const RepeatedPath& r : repeats) {
        write_task_log(output_dir, fmt::format("Warning: File found twice: {} is the same file as {}; the repeat "
                                               "is skipped",
                                               one_line(r.path), one_line(r.first)));
    }
}
void note_repeated_files(RunRecord& trace, const std::vector<RepeatedPath>& repeats) {
    for (const RepeatedPath& r : repeats) trace.inputs.push_back({r.path, InputStatus::repeated, "the same file as " + r.first});
}

// What ended the group when it was the system, not the data: an output file
// that could not be written (a full disk, a file-size limit), or a replicate
// that could not be opened because the process ran out of file descriptors.
// Empty when the group completed or its data were at fault.
std::string system_failure_of(const GroupRecord& group) {
    if (group.ok) return {};
    if (group.failed_writing) {
        // The log line, less the prefix every failure of a group's global analysis has.
        constexpr std::string_view prefix = "Global Fitting Failed: ";
        std::string_view failure = group.failure;
        if (failure.starts_with(prefix)) failure.remove_prefix(prefix.size());
        return std::string(failure);
    }
    for (const ReplicateRecord& r : group.replicates) {
        for (const int error : {EMFILE, ENFILE, ENOSPC, EDQUOT, EFBIG}) {
            if (r.failure.find(std::strerror(error)) != std::string::npos) return r.file + ": " + r.failure;
        }
    }
    return {};
}

// A run that analysed nothing because the system failed it ends by that failure.
void throw_if_system_failed(const std::vector<RunGroup>& groups) {
    for (const RunGroup& g : groups) {
        const std::string failure = system_failure_of(g.record);
        if (!failure.empty()) {
            throw std::runtime_error(fmt::format(
                "nothing could be analysed: {} (free disk space, or raise the limit, and run again)", failure));
        }
    }
}

// The group's listed files with what became of them.
void note_group_files(RunRecord& trace, const GroupRecord& group) {
    for (const ReplicateRecord& r : group.replicates) {
        switch (r.status) {
            case ReplicateStatus::ok:
                trace.inputs.push_back({r.path, InputStatus::read, "", r.sha256, r.bytes_read});
                break;
            case ReplicateStatus::failed:
                trace.inputs.push_back({r.path, InputStatus::failed, r.failure, r.sha256, r.bytes_read});
                break;
            case ReplicateStatus::not_read: trace.inputs.push_back({r.path, InputStatus::not_read_cap, ""}); break;
        }
    }
}

// The replicate files of `folder`; the bookkeeping filter judges the part of
// each path below `searched`.
std::vector<std::string> replicate_files_in(const std::string& folder, const RunContext& run,
                                            const std::string& searched = {}) {
    return exclude_bookkeeping_files(wildcard_search(folder, run.settings.input_file_ext), run.working_folder,
                                     searched);
}

// After the start line: the command line and every setting that differs from
// its default, so that the log says how to reproduce the run. Nothing when
// every setting is at its default.
void log_settings(const std::string& output_dir, const RunContext& run) {
    if (run.jobs > 1 && run.settings.draw_figures) {
        if (const int drawing = run.figures ? run.figures->threads() : 0; drawing < run.jobs) {
            write_task_log(output_dir, fmt::format("Note: the system refused threads (a limit on processes or "
                                                   "memory: ulimit -u, ulimit -v); figures are drawn {} instead "
                                                   "of on {} threads of their own (--jobs {}).",
                                                   drawing == 0 ? std::string("by the groups themselves")
                                                                : fmt::format("on {} threads", drawing),
                                                   run.jobs, run.jobs));
        }
    }
    if (run.command_line.empty()) return;
    write_task_log(output_dir, "Command line: " + one_line(run.command_line));
    write_task_log(output_dir, "Settings differing from the defaults: " +
                                   non_default_settings_text(run.settings));
}

RunStatus run_single_group_in(const RunOptions& options, const std::string& output_dir, const RunContext& run,
                              RunRecord& trace);
RunStatus run_multi_group_in(const RunOptions& options, const std::string& master_output_dir,
                             const RunContext& run, RunRecord& trace);

// One target folder on its way through the run. Everything a sequential run
// would do at the folder's turn happens when the step is committed, in folder
// order; only the group analysis itself may run earlier, on a worker thread.
struct GroupStep {
    std::string folder;
    std::string folder_name;
    std::string output_dir;
    std::vector<std::string> file_list;
    std::vector<RepeatedPath> repeats;  // files listed again under another name (a link), left out
    std::string skipped;       // why the output folder could not be made; empty when it was
    std::string unreadable;    // why the folder could not be listed; empty when it could
    bool analysed = false;     // a group analysis was submitted for it
    bool created_folder = false;
};

// What a group analysis on a worker hands back: its result, the plans of its
// figures and the sink they are being drawn on, to be written in folder order.
struct GroupWork {
    GroupResult result;
    GroupFigurePlans plans;
    std::unique_ptr<FigureSink> figures;
    std::exception_ptr failure;  // what ended the run at this group, if anything
};

// Screen copies of the figures the overview page shows are made while the
// figures are saved: none without figures or without the page.
int screen_copy_width(const AnalysisSettings& settings) {
    return settings.draw_figures && settings.write_overview ? OVERVIEW_IMAGE_WIDTH : 0;
}

// Where the groups' screen copies wait for the overview page, so that a run
// of many groups holds none in memory.
std::string spill_folder(const std::string& run_folder) { return join(run_folder, std::string(SCREEN_COPY_SPILL_FOLDER)); }

// Lists the folder's files and makes its output folder (a step of the
// folder's own turn in a sequential run).
GroupStep prepare_step(const std::string& folder, const std::string& master_output_dir, const RunContext& run) {
    GroupStep step;
    step.folder = folder;
    step.folder_name = condition_folder_name(folder);
    step.output_dir = join(master_output_dir, "Analysis_" + step.folder_name);
    try {
        step.created_folder = create_group_folder(step.output_dir);
    } catch (const std::exception& e) {
        // One group whose output folder cannot exist (a name too long for
        // the file system, say) must not end the whole run.
        step.skipped = e.what();
        return step;
    }
    DistinctPaths files = distinct_paths(replicate_files_in(folder, run));
    step.file_list = std::move(files.kept);
    step.repeats = std::move(files.repeats);
    step.analysed = !step.file_list.empty();
    if (!step.analysed) step.unreadable = listing_failure(folder);
    return step;
}

// The folder's turn, in order, once its group is written: its place in the
// results and the run's trace (a folder not analysed: its log line).
void commit_step(const GroupStep& step, GroupRecord* record, const std::string& master_output_dir,
                 const RunContext& run, RunRecord& trace, GroupResults& group_results) {
    if (!step.skipped.empty()) {
        // Not analysed, so listed as failed with its files: the run is incomplete.
        const bool too_long = step.skipped.find(std::strerror(ENAMETOOLONG)) != std::string::npos;
        write_task_log(master_output_dir, fmt::format("Error: Skipped folder {}: {}; it is listed as failed{}",
                                                      one_line(step.folder_name), one_line(step.skipped),
                                                      too_long ? " (give the folder a shorter name)" : ""));
        for (const std::string& path : replicate_files_in(step.folder, run)) {
            trace.inputs.push_back({path, InputStatus::failed, "not analysed: its results folder cannot be created"});
        }
        trace.groups.push_back(group_without_files(step.folder_name, true, run.settings, step.skipped));
        ++trace.inputs_not_analysed;
        return;
    }
    if (!step.unreadable.empty()) {
        write_task_log(master_output_dir, fmt::format("Error: cannot read folder {}: {} (check its permissions)",
                                                      one_line(step.folder), step.unreadable));
        trace.groups.push_back(
            group_without_files(step.folder_name, true, run.settings, "cannot read folder: " + step.unreadable));
        ++trace.inputs_not_analysed;
        return;
    }
    if (!step.analysed) {
        note_unlisted_files(trace, step.folder, run);
        trace.groups.push_back(group_without_files(step.folder_name, true, run.settings));
        return;
    }
    note_group_files(trace, *record);
    note_repeated_files(trace, step.repeats);
    note_unlisted_files(trace, step.folder, run);
    if (enters_comparison(record->ok, record->replicate_kds)) {
        store_group_result(group_results, step.folder_name, record->replicate_kds);
    }
    // A condition lost to a write failure is an output error of the run.
    if (!system_failure_of(*record).empty()) ++trace.output_errors;
    trace.groups.push_back(make_run_group(step.folder_name, true, std::move(*record), run.settings));
}

// Analyses every target folder: one after another on this thread with one
// job; otherwise each group on a worker thread, at most `jobs` at once, with
// every log line, console line and result taken in folder order, so the
// run's files and console are those of the sequential run.
void run_groups(const std::vector<std::string>& target_folders, const std::string& master_output_dir,
                const RunContext& run, RunRecord& trace, GroupResults& group_results,
                ComparisonAhead& comparison) {
    if (run.jobs <= 1) {
        for (const auto& folder : target_folders) {
            throw_if_interrupted();
            const GroupStep step = prepare_step(folder, master_output_dir, run);
            if (!step.analysed) {
                commit_step(step, nullptr, master_output_dir, run, trace, group_results);
                continue;
            }
            write_task_log(master_output_dir, ">>> Processing Folder: " + one_line(step.folder_name));
            log_repeated_files(master_output_dir, step.repeats);
            FigureSink in_place(screen_copy_width(run.settings), spill_folder(master_output_dir));
            GroupRecord record = analyze_and_write_group(
                step.file_list, GroupOutput{step.output_dir, step.folder_name, run.command_line, false},
                group_settings(run.settings), in_place);
            commit_step(step, &record, master_output_dir, run, trace, group_results);
        }
        return;
    }

    std::deque<GroupStep> steps;  // prepared, not yet committed, in folder order
    OrderedTasks<GroupWork> tasks(run.jobs);
    if (tasks.workers() < run.jobs) {
        write_task_log(master_output_dir, fmt::format("Note: the system refused threads (a limit on processes or "
                                                      "memory: ulimit -u, ulimit -v); the groups are analysed {} at "
                                                      "a time instead of {} (--jobs {}).",
                                                      tasks.workers(), run.jobs, run.jobs));
    }
    auto commit_oldest = [&] {
        GroupStep step = std::move(steps.front());
        steps.pop_front();
        if (!step.analysed) {
            commit_step(step, nullptr, master_output_dir, run, trace, group_results);
            return;
        }
        GroupWork work = tasks.take_oldest();
        // As in a sequential run: the log line, then the group's files (or the failure).
        write_task_log(master_output_dir, ">>> Processing Folder: " + one_line(step.folder_name));
        log_repeated_files(master_output_dir, step.repeats);
        if (work.failure) std::rethrow_exception(work.failure);
        GroupRecord record =
            write_group(work.result, work.plans, GroupOutput{step.output_dir, step.folder_name, run.command_line, false},
                        group_output_settings(run.settings), *work.figures);
        commit_step(step, &record, master_output_dir, run, trace, group_results);
    };
    std::string in_hand;  // the output folder of a step made but not yet queued
    try {
        for (std::size_t rank = 0; rank < target_folders.size(); ++rank) {
            const std::string& folder = target_folders[rank];
            throw_if_interrupted();
            GroupStep step = prepare_step(folder, master_output_dir, run);
            if (step.created_folder) in_hand = step.output_dir;
            // A folder name met twice shares its output folder: the earlier
            // group must be finished before the later one starts.
            const bool shares_folder = std::any_of(steps.begin(), steps.end(), [&](const GroupStep& s) {
                return s.analysed && s.output_dir == step.output_dir;
            });
            while (!steps.empty() && (shares_folder || tasks.pending() >= static_cast<std::size_t>(run.jobs))) {
                commit_oldest();
            }
            if (step.analysed) {
                const std::size_t told_as = comparison.expect(step.folder_name);
                tasks.submit([&run, &comparison, told_as, file_list = step.file_list, output_dir = step.output_dir,
                              spill = spill_folder(master_output_dir),
                              rank = static_cast<std::int64_t>(rank)] {
                    GroupWork work;
                    try {
                        // The earlier a group comes, the earlier its figures are drawn.
                        work.figures = std::make_unique<FigureSink>(run.figures, rank, screen_copy_width(run.settings),
                                                                    spill);
                        work.result = analyze_group(file_list, group_analysis_settings(run.settings));
                        work.plans = group_figure_plans(work.result, output_dir, group_output_settings(run.settings));
                        work.figures->ahead(work.plans.all());
                        const std::vector<double> kds = work.result.replicate_kds();
                        const bool stored = enters_comparison(work.result.outcome == GroupOutcome::completed, kds);
                        comparison.tell(told_as, stored ? &kds : nullptr);
                    } catch (...) {
                        work.failure = std::current_exception();
                        comparison.tell(told_as, nullptr);
                    }
                    return work;
                });
            }
            steps.push_back(std::move(step));
            in_hand.clear();
        }
        comparison.close();
        while (!steps.empty()) commit_oldest();
    } catch (...) {
        // A failure or an interruption ended the run at one group's turn.
        // Groups after it that ran ahead on workers were never reached in
        // folder order (no log line, no summary row, no manifest entry):
        // once the workers are done, their folders go, as a sequential run
        // would not have made them.
        std::vector<std::string> not_reached;
        if (!in_hand.empty()) not_reached.push_back(in_hand);
        for (const GroupStep& s : steps) {
            if (s.created_folder) not_reached.push_back(s.output_dir);
        }
        steps.clear();
        tasks.wait_all();
        for (const std::string& dir : not_reached) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        throw;
    }
}

RunStatus run_single_group(const RunOptions& options, const std::string& output_root,
                           const std::string& timestamp, const RunContext& run, RunRecord& trace) {
    const std::string output_dir = create_run_folder(output_root, "MST_Analysis_Veltra_v8_" + timestamp);
    trace.output_dir = fs::absolute(output_dir);
    write_task_log(output_dir, ">>> Ostrelle Engine (Veltra Publication Grade v8) Started.");
    return log_failure_and_rethrow(output_dir, [&] {
        return run_single_group_in(options, output_dir, run, trace);
    });
}

RunStatus run_single_group_in(const RunOptions& options, const std::string& output_dir, const RunContext& run,
                              RunRecord& trace) {
    log_settings(output_dir, run);

    std::vector<std::string> file_list;
    std::vector<InputFile> missing;
    std::string folder;
    if (!options.file_patterns.empty()) {
        for (const auto& pattern : options.file_patterns) {
            if (exists(pattern)) {
                // The same file named twice ("a.csv ./a.csv", or through a
                // link) would count as two replicates: the repeat is skipped.
                const auto first = std::find_if(file_list.begin(), file_list.end(), [&](const std::string& f) {
                    std::error_code ec;
                    return fs::equivalent(f, pattern, ec);
                });
                if (first != file_list.end()) {
                    missing.push_back({pattern, InputStatus::repeated, "the same file as " + *first});
                    write_task_log(output_dir, fmt::format("Warning: File given twice: {} is the same file as {}; "
                                                           "the repeat is skipped",
                                                           one_line(pattern), one_line(*first)));
                    continue;
                }
                file_list.push_back(pattern);
            } else {
                missing.push_back({pattern, InputStatus::not_found, "no such file"});
                write_task_log(output_dir, "Warning: File not found: " + one_line(pattern));
            }
        }
    } else {
        folder = options.input_dir;
        DistinctPaths files = distinct_paths(replicate_files_in(folder, run, folder));
        file_list = std::move(files.kept);
        log_repeated_files(output_dir, files.repeats);
        for (const RepeatedPath& r : files.repeats) missing.push_back({r.path, InputStatus::repeated, "the same file as " + r.first});
    }

    if (file_list.empty()) {
        if (options.file_patterns.empty()) note_unlisted_files(trace, folder, run, folder);
        trace.inputs.insert(trace.inputs.end(), missing.begin(), missing.end());
        trace.groups.push_back(group_without_files(folder.empty() && options.file_patterns.empty() ? "." : folder,
                                                   false, run.settings));
        write_task_log(output_dir, "Error: No CSV files found.");
        return RunStatus::nothing_analysed;
    }

    // With several jobs the group's figures are drawn side by side.
    FigureSink figures(run.figures, 0, screen_copy_width(run.settings), spill_folder(output_dir));
    GroupRecord group = analyze_and_write_group(file_list, GroupOutput{output_dir, std::nullopt, run.command_line, false},
                                                group_settings(run.settings), figures);
    note_group_files(trace, group);
    if (options.file_patterns.empty()) note_unlisted_files(trace, folder, run, folder);
    trace.inputs.insert(trace.inputs.end(), missing.begin(), missing.end());
    const bool analysed = enters_comparison(group.ok, group.replicate_kds);
    if (!system_failure_of(group).empty()) ++trace.output_errors;
    const std::string shown_folder = options.file_patterns.empty() && folder.empty() ? "." : folder;
    trace.groups.push_back(make_run_group(shown_folder, false, std::move(group), run.settings));

    std::cout << '\n'
              << "결과가 저장되었습니다: " << terminal_safe(output_dir) << '\n'
              << (run.settings.draw_figures
                      ? fmt::format("{}가지 색상 테마의 그래프가 생성되었습니다.", run.settings.color_themes.size())
                      : std::string("그래프는 생성되지 않았습니다 (--no-figures).")) << '\n'
              << "Figure captions와 Data availability statement가 생성되었습니다." << '\n'
              << std::flush;
    if (!analysed) throw_if_system_failed(trace.groups);
    return analysed ? completed_status(trace) : RunStatus::nothing_analysed;
}

RunStatus run_multi_group(const RunOptions& options, const std::string& output_root,
                          const std::string& timestamp, const RunContext& run, RunRecord& trace) {
    const std::string master_output_dir = create_run_folder(output_root, "MST_MultiGroup_Analysis_v8_" + timestamp);
    trace.output_dir = fs::absolute(master_output_dir);
    write_task_log(master_output_dir, ">>> MST Multi-Group Analysis Engine (Veltra v8) Started.");
    return log_failure_and_rethrow(master_output_dir, [&] {
        return run_multi_group_in(options, master_output_dir, run, trace);
    });
}

RunStatus run_multi_group_in(const RunOptions& options, const std::string& master_output_dir,
                             const RunContext& run, RunRecord& trace) {
    log_settings(master_output_dir, run);

    std::vector<std::string> target_folders;
    std::vector<RunGroup> not_found;  // --groups entries that are no folder
    // The run's own folders are never input: its results folder, and the
    // folder given with -o (made by the run, and found as MST_data* when so named).
    std::vector<FileIdentity> own_folders;
    for (const fs::path& own : {fs::path(master_output_dir), run.output_root}) {
        const std::optional<FileIdentity> id = file_identity(own.string());
        if (id && id != file_identity(run.working_folder.string())) own_folders.push_back(*id);
    }
    auto is_own_folder = [&](const std::string& folder) {
        const std::optional<FileIdentity> id = file_identity(folder);
        return id && std::find(own_folders.begin(), own_folders.end(), *id) != own_folders.end();
    };
    if (!options.group_folders.empty()) {
        for (const auto& given : options.group_folders) {
            const std::string folder = without_trailing_separators(given);
            if (is_folder(folder) && is_own_folder(folder)) {
                write_task_log(master_output_dir,
                               fmt::format("Error: --groups folder {} is where this run writes its results (-o); "
                                           "it is left out (give the results another folder)",
                                           one_line(given)));
                not_found.push_back(group_without_files(condition_folder_name(folder), true, run.settings,
                                                        "the run's own output folder (-o)"));
                continue;
            }
            if (is_folder(folder)) {
                target_folders.push_back(folder);
                continue;
            }
            const std::string why = exists(folder) ? "is not a folder" : "not found";
            write_task_log(master_output_dir,
                           fmt::format("Error: --groups folder {} {}; it is left out (check the path)", one_line(given), why));
            not_found.push_back(
                group_without_files(condition_folder_name(folder), true, run.settings, "folder " + why + " (--groups)"));
        }
    } else {
        for (auto& entry : wildcard_search("", "MST_data*")) {
            if (!is_folder(entry)) continue;
            if (is_own_folder(entry)) {
                write_task_log(master_output_dir, fmt::format("Note: {} holds this run's results (-o); it is not "
                                                              "a condition",
                                                              one_line(entry)));
                continue;
            }
            target_folders.push_back(std::move(entry));
        }
    }
    // A condition folder found again through a link is one condition.
    DistinctPaths distinct = distinct_paths(target_folders);
    for (const RepeatedPath& r : distinct.repeats) {
        write_task_log(master_output_dir, fmt::format("Warning: Folder found twice: {} is the same folder as {}; "
                                                      "the repeat is skipped",
                                                      one_line(r.path), one_line(r.first)));
    }
    target_folders = std::move(distinct.kept);

    // The entries not found close the run's tables, whatever happens to the others.
    trace.inputs_not_analysed += static_cast<int>(not_found.size());
    struct AppendNotFound {
        RunRecord& trace;
        std::vector<RunGroup>& groups;
        ~AppendNotFound() {
            try {
                for (RunGroup& g : groups) trace.groups.push_back(std::move(g));
            } catch (...) {
                // Out of memory while a failure ends the run: that failure is the one reported.
            }
        }
    } append_not_found{trace, not_found};

    if (target_folders.empty()) {
        write_task_log(master_output_dir, "Error: No folders starting with 'MST_data' found.");
        if (options.group_folders.empty() && wildcard_match("MST_data*", run.working_folder.filename().string())) {
            write_task_log(master_output_dir,
                           "Note: the working folder is itself a condition folder (named MST_data*): start the "
                           "program in its parent folder, or analyse its files as one condition with --single-group.");
        }
        return RunStatus::nothing_analysed;
    }
    write_task_log(master_output_dir, fmt::format("Found {} target folders: {}",
                                                  target_folders.size(),
                                                  quoted_list_text(target_folders)));

    GroupResults& group_results = trace.compared;
    // Drawn ahead from the replicate values alone, the comparison would name
    // them Kd: EC50s of the Hill model are drawn from the run's comparison.
    const bool draw_ahead = run.settings.draw_figures && run.settings.model != SignalModel::hill;
    ComparisonAhead comparison(draw_ahead ? run.figures : nullptr,
                               static_cast<std::int64_t>(target_folders.size()), master_output_dir,
                               run.settings.seed, screen_copy_width(run.settings));
    run_groups(target_folders, master_output_dir, run, trace, group_results, comparison);

    if (group_results.size() >= 2) {
        // Computed once: the figure, both reports, the run's tables and its page use it.
        record_comparison(trace);
        FigureSink& figures = comparison.figures_for(group_results);
        trace.output_errors += plot_prism_style_comparison(
            trace.comparison->layout, master_output_dir,
            ComparisonOptions{run.settings.seed, run.settings.draw_figures}, figures);
        trace.comparison_copies = figures.take_screen_copies();
        perform_anova_analysis(*trace.comparison, master_output_dir);
        const auto organized = organize_groups_by_factor(group_results);
        write_task_log(master_output_dir,
                       fmt::format(">>> Organized {} groups by extracted factors.", organized.size()));
        std::cout << '\n'
                  << "성공적으로 다중 그룹 분석이 완료되었습니다." << '\n'
                  << "결과 경로: " << terminal_safe(master_output_dir) << '\n'
                  << std::flush;
    } else if (group_results.size() == 1) {
        write_task_log(master_output_dir,
                       "Warning: Only one valid group found. Cannot perform comparison.");
    } else {
        throw_if_system_failed(trace.groups);
        write_task_log(master_output_dir, "Error: No valid data extracted from folders.");
        return RunStatus::nothing_analysed;
    }
    return completed_status(trace);
}

}  // namespace

RunStatus run_analysis(const RunOptions& options, const AnalysisSettings& settings, const std::string& command_line) {
    const auto started = std::chrono::system_clock::now();
    const auto started_steady = std::chrono::steady_clock::now();
    const std::string timestamp = local_timestamp();
    const fs::path working_folder = fs::current_path();
    const std::string output_root =
        options.output_root.empty() ? working_folder.string() : fs::absolute(options.output_root).string();
    const bool single = options.single_group_mode || !options.multi_group_mode;
    if (!single) {
        // Two conditions of one name would write into one output folder.
        if (const auto same = same_condition_names(options.group_folders, working_folder)) {
            throw std::runtime_error(fmt::format("--groups: '{}' and '{}' are both named '{}': give each condition once",
                                                 options.group_folders[same->first],
                                                 options.group_folders[same->second],
                                                 condition_folder_name(options.group_folders[same->first])));
        }
    }
    if (!options.output_root.empty()) {
        // A results folder given that does not exist yet is made, with its parents.
        std::error_code ec;
        fs::create_directories(output_root, ec);
        if (ec) {
            throw std::runtime_error(
                fmt::format("cannot create the output root '{}' (-o): {}", output_root, ec.message()));
        }
    }
    // Outlives every group that draws on it.
    std::optional<FigureQueue> figure_queue;
    if (options.jobs > 1 && settings.draw_figures) {
        // Its first thread sets up the plotting layer while the groups are read.
        try {
            figure_queue.emplace(options.jobs);
        } catch (const std::system_error&) {
            // No thread to be had: every figure is drawn where it is saved
            // (the task log says so).
        }
    }
    // A run that draws nothing starts no font library (its threads, its
    // address space): it lays no text out.
    if (!figure_queue && settings.draw_figures) plot::prepare_plotting();
    const RunContext run{settings, options.jobs, settings == AnalysisSettings{} ? std::string() : command_line,
                         figure_queue ? &*figure_queue : nullptr, working_folder, output_root};

    RunRecord trace;
    trace.mode = single ? RunMode::single_group : RunMode::multi_group;
    trace.command_line = command_line;
    trace.settings = settings;
    trace.started = started;
    trace.working_folder = working_folder;
    // The Run_ files close every run that has a folder, the manifest last.
    auto write_run_files = [&](RunStatus status, const std::string& failure) {
        if (trace.output_dir.empty()) return;
        record_comparison(trace);
        std::string why = failure;
        // A Run_ file that cannot be written ends a run that had not failed
        // otherwise: the log says so and the manifest still closes the run.
        std::exception_ptr own_failure;
        auto note_failure = [&](const std::exception& e, std::string_view what) {
            if (!why.empty()) {
                why += fmt::format(" ({} could not be written either: {})", what, e.what());
                return;
            }
            own_failure = std::current_exception();
            why = e.what();
        };
        try {
            write_run_tables(trace);
        } catch (const std::exception& e) {
            note_failure(e, "the run tables");
        }
        trace.ended = std::chrono::system_clock::now();
        trace.duration_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_steady).count();
        trace.status = own_failure ? RunStatus::failed : status;
        trace.failure = why;
        try {
            for (const std::string& line : write_run_overview(trace, options.jobs)) try_log(trace.output_dir.string(), line);
        } catch (const std::exception& e) {
            note_failure(e, "the overview page");
        }
        const fs::path spill = trace.output_dir / SCREEN_COPY_SPILL_FOLDER;
        if (is_link(spill)) {
            // Planted while the run went on: nothing went through it, and it is left as it is.
            try_log(trace.output_dir.string(), fmt::format("Warning: {}/ in the results folder is a link the run did not make: "
                                                  "nothing was written through it; it is left in place",
                                                  SCREEN_COPY_SPILL_FOLDER));
        } else {
            std::error_code ec;
            fs::remove_all(spill, ec);
        }
        trace.failure = why;
        if (own_failure) {
            try_log(trace.output_dir.string(), fmt::format("Run ended by a failure: {}", why));
            trace.status = RunStatus::failed;
        }
        write_run_manifest(trace, options.jobs);
        if (own_failure) std::rethrow_exception(own_failure);
    };

    RunStatus status;
    try {
        status = single ? run_single_group(options, output_root, timestamp, run, trace)
                        : run_multi_group(options, output_root, timestamp, run, trace);
    } catch (const RunInterrupted& stop) {
        try {
            write_run_files(RunStatus::interrupted, fmt::format("interrupted by {}", signal_name(stop.signal)));
        } catch (...) {
        }
        throw;
    } catch (const std::exception& e) {
        try {
            write_run_files(RunStatus::failed, e.what());
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    } catch (...) {
        try {
            write_run_files(RunStatus::failed, "unknown failure");
        } catch (...) {
        }
        throw;
    }
    write_run_files(status, "");
    return status;
}

}  // namespace mst
