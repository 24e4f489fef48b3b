#pragma once
// The run's two summary tables, written into the run's output folder with
// the conventions of the data files (UTF-8 with a byte-order mark, commas,
// numbers in full precision, an empty field for a number that does not
// exist): Run_Summary.csv, one row per target group in the run's order, and
// Run_Replicates.csv, one row per replicate file of those groups. The
// columns are documented in the README.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"
#include "group/group_record.hpp"
#include "group/result_quality.hpp"

namespace mst {

inline constexpr std::string_view RUN_SUMMARY_FILE = "Run_Summary.csv";
inline constexpr std::string_view RUN_REPLICATES_FILE = "Run_Replicates.csv";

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

// Column names, in order.
std::vector<std::string> run_summary_header();
std::vector<std::string> run_replicates_header();

// The rows as texts, one field per column.
std::vector<std::vector<std::string>> run_summary_rows(const std::vector<RunGroup>& groups);
// Run_Replicates.csv names each file by its path relative to `working_folder`
// (absolute; an input outside it keeps its absolute path), so that files of
// one name in two folders can be told apart.
std::vector<std::vector<std::string>> run_replicates_rows(const std::vector<RunGroup>& groups,
                                                          const std::filesystem::path& working_folder);

// Writes both files into output_dir (replacing them); throws std::runtime_error.
void write_run_tables(const std::vector<RunGroup>& groups, const std::filesystem::path& output_dir,
                      const std::filesystem::path& working_folder);

}  // namespace mst
