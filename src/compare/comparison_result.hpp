#pragma once
// The comparison of the conditions as numbers: each condition's pKd values
// and summary, the pairwise tests (the comparison layout) and the one-way
// ANOVA over the conditions' pKd values. Computed once per run for those who
// show it; the comparison's reports and figure are written from the same
// inputs by comparison_plot and anova_report.

#include "compare/comparison_layout.hpp"
#include "compare/group_results.hpp"
#include "stats/hypothesis_tests.hpp"

namespace mst {

struct ComparisonResult {
    ComparisonLayout layout;
    AnovaResult anova;
};

// The comparison of `results` (two or more groups).
ComparisonResult compare_conditions(const GroupResults& results);

}  // namespace mst
