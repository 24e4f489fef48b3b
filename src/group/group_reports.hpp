#pragma once
// The four text and data files a completed group analysis writes into its
// output folder: the data-availability statement, the audit trail, the
// merged statistics and the final report. Each file is replaced when it
// exists; a failure to write throws std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/outlier_rule.hpp"
#include "group/group_types.hpp"

namespace mst {

inline constexpr std::string_view DATA_AVAILABILITY_FILE = "Data_Availability_Statement.txt";
inline constexpr std::string_view AUDIT_TRAIL_FILE = "DATA_SELECTION_AUDIT_TRAIL.csv";
inline constexpr std::string_view MERGED_STATISTICS_FILE = "Global_Merged_Statistics.csv";
inline constexpr std::string_view FINAL_REPORT_FILE = "Analysis_Final_Report.txt";

// How the statement names this program's software and its version list.
inline constexpr std::string_view ANALYSIS_SOFTWARE =
    "C++20 with Eigen (linear algebra), Boost.Math (statistics), {fmt} (text) and "
    "Cairo/Pango (figures)";
inline constexpr std::string_view SOFTWARE_VERSIONS_FILE = "SOFTWARE_VERSIONS.md";

// The last component of a path text ("dir/rep.csv" -> "rep.csv").
std::string file_name_of(const std::string& path);

// What the statement's reproducibility section says beyond the standard lines.
struct ReproductionInfo {
    std::optional<std::uint64_t> seed;  // the comparison plot's jitter seed, when one was given
    std::string command_line;           // the run's command line; empty when every setting is at its default
    std::size_t files_not_read = 0;     // files of the group left out by the per-group file limit
};

// The statement lists the entries of files_read, numbered from 1, and says how
// many further files were not read (only when there were any).
std::string data_availability_text(const std::vector<std::string>& files_read,
                                   const ReproductionInfo& reproduction);
void generate_data_availability_statement(const std::vector<std::string>& files_read,
                                          const ReproductionInfo& reproduction,
                                          const std::string& output_dir);

// Conc_M and Fnorm are written as whole numbers only when every record holds
// that column as one; otherwise every value of the column as a double.
// The last column names the model's parameter: Replicate_Kd_nM, or
// Replicate_EC50_nM under the Hill model.
void write_audit_trail(const std::vector<AuditRecord>& all_points_audit,
                       const std::string& output_dir, SignalModel model = SignalModel::quadratic);

void write_merged_statistics(const StatsTable& stats_df, const std::string& output_dir);

// What the report's "Outlier Detection:" line says of the rule used.
std::string outlier_detection_text(OutlierRule rule, int max_outliers);

// The model as the reports and captions describe it: "1:1 binding with
// target depletion (stated target)" and so on; the model's name in brackets.
std::string model_description(SignalModel model);

// Writes the report line by line, one replicate line per entry of
// individual_results, in order. For the fitted-target and Hill models it
// names the model and gives the second parameter (the fitted target, n)
// globally and per replicate; an EC50 is never called Kd.
void write_final_report(const std::optional<std::string>& group_name,
                                       const GlobalFitResult& fit,
                                       const std::vector<IndividualResult>& individual_results,
                                       const ResidualStats& residual_stats,
                                       std::size_t total_points, double target_conc,
                                       int max_outliers, const std::string& output_dir,
                                       OutlierRule rule = OutlierRule::penalty);

}  // namespace mst
