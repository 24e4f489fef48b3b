#pragma once
// What the pairwise report and the ANOVA report share: pKd values, the
// per-group summary and its report block, the order of group pairs, the
// pairwise test and the two notations of a p-value.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compare/group_results.hpp"

namespace mst {

// pKd = -log10(Kd in M), element by element.
std::vector<double> kd_to_pkd(std::span<const double> kd_values);

// Per-group summary. Kd figures are in nM (the molar mean and SEM times
// 1e9); the mean Kd is the mean of the molar values, not 10^-mean(pKd).
// Standard errors and the standard deviation are NaN for a single value.
struct GroupSummary {
    int n = 0;
    double mean_kd_nm = 0.0;
    double sem_kd_nm = 0.0;
    double mean_pkd = 0.0;
    double sem_pkd = 0.0;
    double std_pkd = 0.0;  // sample standard deviation (divisor n - 1)
};

GroupSummary summarize_group(std::span<const double> kd_values, std::span<const double> pkd_values);

// All index pairs (i, j), i < j, in lexicographic order: (0,1), (0,2), ...,
// (0,k-1), (1,2), ..., (k-2,k-1).
std::vector<std::pair<std::size_t, std::size_t>> group_pairs(std::size_t group_count);

// Two-sided pooled-variance Student t-test on two groups' pKd values.
double pairwise_p_value(std::span<const double> pkd_a, std::span<const double> pkd_b);

// "<0.001" below 0.001, else three decimals ("0.050"); NaN reads "nan".
std::string format_p_value(double p_value);
// "***" below 0.001, "**" below 0.01, "*" below 0.05, else (and NaN) "ns".
std::string get_significance_stars(double p_value);

// The four lines of a group's summary and an empty line, each ending "\n":
//   Group: {name}
//     n = {n}
//     Mean Kd = {mean:.2f} ± {sem:.2f} nM (mean ± SEM)
//     Mean pKd = {mean:.4f} ± {sem:.4f} (mean ± SEM)
std::string group_summary_block(const std::string& group_name, const GroupSummary& summary, bool ec50 = false);

// One of the comparison's own texts naming Kd (pKd, $K_d$, K<sub>d</sub>), as it reads for
// the values compared: unchanged for Kd, with EC50 for the Hill model's EC50.
std::string potency_text(std::string_view kd_text, bool ec50);

// Each name padded to `width` code points (pad_right), once per report: a
// screen's reports list tens of thousands of pairs.
std::vector<std::string> padded_names(const std::vector<std::string>& names, std::size_t width);

// Rule lines of the comparison reports.
inline constexpr std::size_t REPORT_RULE_WIDTH = 70;

}  // namespace mst
