/*
 * Converts outlier rules to their text names and back.
 */
#include "fit/outlier_rule.hpp"

namespace mst {

std::string_view outlier_rule_name(OutlierRule rule) {
    switch (rule) {
        case OutlierRule::penalty: return "penalty";
        case OutlierRule::none: return "none";
        case OutlierRule::studentized: return "studentized";
    }
    return "penalty";
}

std::optional<OutlierRule> parse_outlier_rule(std::string_view name) {
    // Parsing compares against outlier_rule_name, so each spelling lives in one place; a new rule
    // must also join this list. Matching is exact and case-sensitive.
    for (OutlierRule rule : {OutlierRule::penalty, OutlierRule::none, OutlierRule::studentized}) {
        if (name == outlier_rule_name(rule)) return rule;
    }
    return std::nullopt;
}

}  // namespace mst
