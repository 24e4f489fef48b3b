#pragma once
// Two-sample Student t-test with pooled variance and the one-way ANOVA F-test.
// Degenerate cases are decided on the values (exact equality), not on a
// rounded sum of squares; undefined results are NaN.

#include <span>
#include <vector>

namespace mst {

// Two-sided p-value of the pooled-variance t-test. df = na + nb - 2; df = 0
// gives NaN; zero pooled variance gives 0 when the means differ, NaN otherwise.
double pooled_t_test_pvalue(std::span<const double> a, std::span<const double> b);

struct AnovaResult {
    double f_statistic;
    double p_value;
};

// One-way ANOVA over the groups. Every group a single value: NaN, NaN.
// Otherwise, every group internally identical: NaN, NaN if all values are
// equal, else +inf, 0.
AnovaResult one_way_anova(const std::vector<std::vector<double>>& groups);

}  // namespace mst
