#pragma once
// The run driver: chooses the mode, creates the time-stamped output folders,
// finds the input, runs every group analysis and, with two or more successful
// groups, the comparison steps.

#include <string>
#include <vector>

namespace mst {

// The options of one run. An empty text or list counts as not given.
struct RunOptions {
    std::string input_dir;                   // single-group mode: folder to search
    std::vector<std::string> file_patterns;  // single-group mode: literal file paths
    bool multi_group_mode = true;
    std::vector<std::string> group_folders;  // multi-group mode: the group folders
    bool single_group_mode = false;          // wins over multi_group_mode
};

// Runs the analysis in the process's current folder. Failures that no step
// catches propagate to the caller.
void main(const RunOptions& options);

}  // namespace mst
