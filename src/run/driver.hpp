#pragma once
// The run driver: chooses the mode, creates the time-stamped output folders,
// finds the input, runs every group analysis and, with two or more successful
// groups, the comparison steps.

#include <string>
#include <vector>

#include "run/analysis_settings.hpp"
#include "run/run_record.hpp"

namespace mst {

// The options of one run. An empty text or list counts as not given.
struct RunOptions {
    std::string input_dir;                   // single-group mode: folder to search
    std::vector<std::string> file_patterns;  // single-group mode: literal file paths
    bool multi_group_mode = true;
    std::vector<std::string> group_folders;  // multi-group mode: the group folders
    bool single_group_mode = false;          // wins over multi_group_mode
    // Folder in which the time-stamped output folder is created; empty = the
    // working folder (the process's current folder).
    std::string output_root;
    // Groups analysed at once, each on a worker thread of its own; 1 = one
    // after another on the calling thread. Every output is the same for any
    // number (time stamps aside).
    int jobs = 1;
};

// Runs the analysis with the process's current folder as the working folder.
// `command_line` is logged and quoted in the statements when `settings`
// differ from the defaults. Failures that no step catches propagate to the
// caller. Returns how the run ended: completed, output_errors,
// inputs_not_analysed or nothing_analysed (an interrupted or failed run
// ends by its exception).
RunStatus run_analysis(const RunOptions& options, const AnalysisSettings& settings,
                       const std::string& command_line);

}  // namespace mst
