#pragma once
// One-way ANOVA of the groups' pKd values with Bonferroni-corrected
// post-hoc pairwise t-tests, written as "ANOVA_Analysis_Report.txt".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/comparison_result.hpp"
#include "compare/group_results.hpp"
#include "compare/group_summary.hpp"

namespace mst {

inline constexpr const char* ANOVA_REPORT_NAME = "ANOVA_Analysis_Report.txt";

struct AnovaAnalysisResult {
    bool ec50 = false;  // the values compared are EC50s (compare/comparison_layout.hpp)
    double f_statistic = 0.0;  // +inf when every group is internally identical
    double p_value = 0.0;      // NaN when undefined
    // In group order, group name -> summary (n, mean_pkd, std_pkd, sem_pkd,
    // mean_kd_nm, sem_kd_nm).
    std::vector<std::pair<std::string, GroupSummary>> group_stats;
};

// With fewer than two groups: logs "Warning: Need at least 2 groups for
// ANOVA." and returns nothing. Otherwise writes the report into output_dir
// (replacing it), logs ">>> ANOVA Analysis Complete. F={f:.4f}, p={p:.6f}"
// and returns the result. A report that cannot be written throws
// std::runtime_error before the log line.
std::optional<AnovaAnalysisResult> perform_anova_analysis(const GroupResults& group_data,
                                                          const std::string& output_dir);
// The same for the comparison of the results, computed once by the caller
// (compare_conditions): its ANOVA, summaries and pairwise p-values.
std::optional<AnovaAnalysisResult> perform_anova_analysis(const ComparisonResult& comparison,
                                                          const std::string& output_dir);

// The text of "ANOVA_Analysis_Report.txt" for the given pKd values (per
// group, in group order) and result, handed to `write` piece by piece (each
// piece whole lines); the post-hoc pairs, when listed, one line at a time,
// each tested as it is written.
void write_anova_report(const std::vector<std::vector<double>>& pkd_data, const AnovaAnalysisResult& result,
                        const std::function<void(std::string_view)>& write);
// The same text, whole.
std::string anova_report_text(const std::vector<std::vector<double>>& pkd_data,
                              const AnovaAnalysisResult& result);

}  // namespace mst
