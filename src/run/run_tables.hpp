#pragma once
// The run's two summary tables, written into the run's output folder with
// the conventions of the data files (UTF-8 with a byte-order mark, commas,
// numbers in full precision, an empty field for a number that does not
// exist): Run_Summary.csv, one row per target group in the run's order,
// Run_Replicates.csv, one row per replicate file of those groups, and, for a
// run that compared two or more conditions, Run_Pairwise.csv, one row per
// pair of compared conditions in the comparison's pair order. The columns
// are documented in the README.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_record.hpp"

namespace mst {

inline constexpr std::string_view RUN_SUMMARY_FILE = "Run_Summary.csv";
inline constexpr std::string_view RUN_REPLICATES_FILE = "Run_Replicates.csv";
inline constexpr std::string_view RUN_PAIRWISE_FILE = "Run_Pairwise.csv";

// Column names, in order.
std::vector<std::string> run_summary_header();
std::vector<std::string> run_replicates_header();
std::vector<std::string> run_pairwise_header();

// The rows as texts, one field per column.
std::vector<std::vector<std::string>> run_summary_rows(const RunRecord& run);
// Run_Replicates.csv names each file by its path relative to the run's
// working folder (an input outside it keeps its absolute path), so that
// files of one name in two folders can be told apart.
std::vector<std::vector<std::string>> run_replicates_rows(const RunRecord& run);

// One row per pair of run.comparison (none without a comparison): the two
// conditions, the difference of their mean pKd (B minus A), the pairwise
// t-test's p, whether it passes the Bonferroni-corrected alpha and why the
// test means nothing (pair_caveat), if it does not.
std::vector<std::vector<std::string>> run_pairwise_rows(const RunRecord& run);
// The same rows as the file's records (fields quoted as needed, one line
// each), handed to `write` one record at a time as each pair is tested.
void write_run_pairwise_records(const RunRecord& run, const std::function<void(std::string_view)>& write);
// The same records, whole.
std::string run_pairwise_records(const RunRecord& run);

// Why a test involving each compared condition (in the comparison's order)
// means nothing, or empty: Kd values the quality flags call not estimated
// (NO_SIGNAL, BOUND_HIT), or replicate pKd values all the same, which no
// test of a difference can use (zero variance). Empty without a comparison.
std::vector<std::string> comparison_caveats(const RunRecord& run);
// "A: reason; B: reason" for the compared conditions i and j that have a
// reason in `caveats` (comparison_caveats); empty when neither has.
std::string pair_caveat(const ComparisonLayout& layout, const std::vector<std::string>& caveats, std::size_t i,
                        std::size_t j);

// Writes the files into run.output_dir (replacing them; Run_Pairwise.csv
// only with a comparison); throws std::runtime_error.
void write_run_tables(const RunRecord& run);

}  // namespace mst
