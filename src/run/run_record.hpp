#pragma once
// The record of one run: how it was started, what it read, what each group
// gave, the comparison of the groups and how the run ended. The driver fills
// it as the run goes on and closes it at the end; the run's own files
// (Run_Summary.csv, Run_Replicates.csv, Run_Overview.html and
// Run_Manifest.json) are written from it alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/analysis_settings.hpp"
#include "compare/comparison_result.hpp"
#include "compare/group_results.hpp"
#include "figures/figure_style.hpp"
#include "group/group_record.hpp"
#include "group/result_quality.hpp"

namespace mst {

enum class RunMode { single_group, multi_group };
// "single-group" or "multi-group", as the manifest and the overview page name it.
std::string_view run_mode_name(RunMode mode);

// How a run ended. A run that ends by itself ends in one of the first four;
// interrupted and failed are recorded when a signal or a failure ended it.
enum class RunStatus {
    completed,            // at least one group was analysed
    output_errors,        // as completed, but some output files could not be written (see the task logs)
    inputs_not_analysed,  // as completed, but a condition folder named or found could not be read
    nothing_analysed,     // no input found, or no group produced a result
    interrupted,          // stopped by SIGHUP, SIGINT or SIGTERM after its last completed step
    failed,               // a failure ended it
};
// The manifest's text: "completed", "completed_with_output_errors",
// "completed_with_inputs_not_analysed", "nothing_analysed", "interrupted",
// "failed".
std::string_view run_status_name(RunStatus status);

// What became of an input file.
enum class InputStatus {
    read,            // read and fitted
    failed,          // could not be read or fitted (reason given)
    not_read_cap,    // beyond the per-group file cap
    skipped_filter,  // matched the file pattern, left out by the Statistics/Audit filter
    not_matched,     // in a group folder, but not matching the file pattern
    not_found,       // named on the command line, but not there
    repeated,        // named again on the command line, or reached again through a link in a folder
                     // (the same file by identity): skipped
};
std::string_view input_status_name(InputStatus status);

struct InputFile {
    std::string path;  // as the run named it (relative to the working folder unless absolute)
    InputStatus status = InputStatus::read;
    std::string reason;  // for failed, not_found and repeated
    // The SHA-256 and size of the bytes the analysis read, when it parsed the
    // file; the manifest records these rather than what is on disk at its end.
    std::string sha256{};
    std::uintmax_t size = 0;
};

// One target group of the run.
struct RunGroup {
    // The group folder's name as the reports use it; in single-group mode
    // the input folder as given ("." for the working folder, empty for a
    // list of files).
    std::string folder;
    // Multi-group mode: the group and condition parts of the folder name.
    bool split_folder_name = true;
    GroupRecord record;
    // Its quality flags and replicate interval, assessed once when it enters the run.
    GroupQuality quality;
};

// The group `record` of `folder`, assessed under `settings`.
RunGroup make_run_group(std::string folder, bool split_folder_name, GroupRecord record,
                        const AnalysisSettings& settings);

// A group that had no replicate file to analyse, for `failure`.
RunGroup group_without_files(const std::string& folder, bool split_folder_name, const AnalysisSettings& settings,
                             const std::string& failure = "no replicate files found");

struct RunRecord {
    RunMode mode = RunMode::multi_group;
    std::string command_line;  // as given; empty when the run was started without one
    AnalysisSettings settings;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double duration_seconds = 0.0;
    RunStatus status = RunStatus::completed;
    std::string failure;  // the failure that ended the run; empty otherwise
    std::filesystem::path working_folder;  // absolute
    std::filesystem::path output_dir;      // absolute; empty until the run's folder exists
    std::vector<InputFile> inputs;         // every input file seen, in the order met
    std::vector<RunGroup> groups;          // every target group, in the run's order
    int output_errors = 0;        // output files that could not be written while the run went on
    int inputs_not_analysed = 0;  // condition folders named or found that could not be read
    // The groups that entered the comparison (enters_comparison), in order,
    // and, with two or more of them, the comparison's result.
    GroupResults compared;
    std::optional<ComparisonResult> comparison;
    // Screen copies of the comparison figure made while it was drawn, by file name.
    std::map<std::string, ScreenCopy> comparison_copies;
};

// Fills in the comparison's result from the groups compared, when there are
// two or more of them; the record of a run that ended early compares the
// groups it finished. A result already made from the same groups is kept.
void record_comparison(RunRecord& run);

}  // namespace mst
