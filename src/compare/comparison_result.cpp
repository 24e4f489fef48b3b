/*
 * Computes the layout first, because the ANOVA reads the pKd values it holds.
 */
#include "compare/comparison_result.hpp"

namespace mst {

ComparisonResult compare_conditions(const GroupResults& results) {
    ComparisonResult result{compute_comparison_layout(results), {}};
    result.anova = one_way_anova(result.layout.pkd_data);
    return result;
}

}  // namespace mst
