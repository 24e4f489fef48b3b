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

#include "run/run_record.hpp"

namespace mst {

inline constexpr std::string_view RUN_SUMMARY_FILE = "Run_Summary.csv";
inline constexpr std::string_view RUN_REPLICATES_FILE = "Run_Replicates.csv";

// Column names, in order.
std::vector<std::string> run_summary_header();
std::vector<std::string> run_replicates_header();

// The rows as texts, one field per column.
std::vector<std::vector<std::string>> run_summary_rows(const RunRecord& run);
// Run_Replicates.csv names each file by its path relative to the run's
// working folder (an input outside it keeps its absolute path), so that
// files of one name in two folders can be told apart.
std::vector<std::vector<std::string>> run_replicates_rows(const RunRecord& run);

// Writes both files into run.output_dir (replacing them); throws std::runtime_error.
void write_run_tables(const RunRecord& run);

}  // namespace mst
