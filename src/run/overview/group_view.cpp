// What the overview page says of each group, and the flag badges.
#include "run/overview/group_view.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "run/overview/number_display.hpp"
#include "run/overview/page_links.hpp"

namespace mst::overview {

namespace {

// How much a flag should worry the reader: it voids the Kd, it weakens it,
// or it only says that a check is missing.
std::string_view flag_weight(Flag flag) {
    // The returned word becomes a CSS class of the badge, so it has to match the style sheet. A
    // flag not listed here falls to "note"; a new flag that voids or weakens the Kd must be added
    // to its group by hand.
    switch (flag) {
        case Flag::kd_above_range:
        case Flag::kd_below_range:
        case Flag::kd_below_depletion:
        case Flag::no_signal:
        case Flag::bound_hit:
        case Flag::no_covariance:
        case Flag::hill_slope_at_bound: return "serious";
        case Flag::low_signal_to_noise:
        case Flag::identical_replicates:
        case Flag::replicates_disagree:
        case Flag::residuals_not_normal:
        case Flag::intervals_disagree:
        case Flag::target_not_determined:
        case Flag::hill_slope_not_one:
        case Flag::other_model_fits_better:
        case Flag::kd_not_bounded: return "caution";
        default: return "note";
    }
}

std::string flag_explanation(Flag flag, const QualityThresholds& thresholds, std::optional<SignalModel> better) {
    std::string text = fmt::format("{} ({}): raised when {}. {}.", flag_code(flag), flag_level(flag),
                                   flag_condition(flag, thresholds), sentence(flag_advice(flag)));
    // The model is named for this one flag, even though `better` is passed along for each flag in
    // the list.
    if (flag == Flag::other_model_fits_better && better)
        text += fmt::format(" Here the model {} fits better.", signal_model_name(*better));
    // A tooltip shows plain text: no code quotes.
    std::erase(text, '`');
    return text;
}

}  // namespace

std::vector<GroupView> group_views(const std::vector<RunGroup>& groups) {
    // Each view points into `groups`, which must outlive the views and not be resized meanwhile.
    // There is one view per group, in the same order, so a view's index is also its group's.
    std::vector<GroupView> views;
    for (const RunGroup& g : groups) {
        GroupView v;
        v.group = &g;
        // A fit left on a failed group does not count.
        v.global = g.record.ok && g.record.global_fit.has_value();
        views.push_back(std::move(v));
    }
    return views;
}

double global_number(const GroupView& v, double GlobalFitResult::*member, double scale) {
    // `member` picks the field: `&GlobalFitResult::glob_kd` with a scale of 1e9 gives the global
    // Kd in nM. The fit is dereferenced only when `global` is set.
    return v.global ? (*v.group->record.global_fit).*member * scale : std::nan("");
}

double shapiro_p(const GroupView& v) {
    const GroupRecord& r = v.group->record;
    // Tests the statistics themselves, not `v.global`.
    return r.ok && r.residual_stats ? r.residual_stats->shapiro_pvalue : std::nan("");
}

std::string flag_badges(const std::vector<Flag>& flags, const QualityThresholds& thresholds,
                        std::optional<SignalModel> better) {
    std::string out;
    for (Flag flag : flags) {
        if (!out.empty()) out += ' ';
        // The explanation sits inside a quoted attribute, so it is escaped like the visible code.
        out += fmt::format("<span class=\"flag {}\" title=\"{}\">{}</span>", flag_weight(flag),
                           esc(flag_explanation(flag, thresholds, better)), esc(flag_code(flag)));
    }
    return out;
}

}  // namespace mst::overview
