#pragma once
// The four text and data files a completed group analysis writes into its
// output folder: the data-availability statement, the audit trail, the
// merged statistics and the final report. Each file is replaced when it
// exists; a failure to write throws std::runtime_error.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The statement lists every entry of file_list (uncapped), numbered from 1.
std::string data_availability_text(const std::vector<std::string>& file_list);
void generate_data_availability_statement(const std::vector<std::string>& file_list,
                                          const std::string& output_dir);

// Conc_M and Fnorm are written as whole numbers only when every record holds
// that column as one; otherwise every value of the column as a double.
void write_audit_trail(const std::vector<AuditRecord>& all_points_audit,
                       const std::string& output_dir);

void write_merged_statistics(const StatsTable& stats_df, const std::string& output_dir);

// Writes the report line by line and returns the replicate Kd values (M)
// collected from its replicate lines, in the order of individual_results.
std::vector<double> write_final_report(const std::optional<std::string>& group_name,
                                       const GlobalFitResult& fit,
                                       const std::vector<IndividualResult>& individual_results,
                                       const ResidualStats& residual_stats,
                                       std::size_t total_points, const std::string& output_dir);

}  // namespace mst
