#pragma once
// How the replicate fit decides which points are outliers (see
// fit/robust_fit.hpp for each rule), and the rule's name as the command line
// and the settings file spell it.

#include <optional>
#include <string_view>

namespace mst {

enum class OutlierRule {
    penalty,      // exhaustive search, RMSE x (1 + 0.05 per dropped point), the default
    none,         // every point is used
    studentized,  // drop a point only when its externally studentized residual exceeds
                  // the Bonferroni-corrected two-sided t quantile (alpha 0.05), one at a time
};

std::string_view outlier_rule_name(OutlierRule rule);
std::optional<OutlierRule> parse_outlier_rule(std::string_view name);

}  // namespace mst
