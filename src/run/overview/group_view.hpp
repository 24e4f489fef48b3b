#pragma once
// What the overview page says of each group: its quality assessment, which of
// its numbers count, and its quality flags as badges that explain themselves.

#include <string>
#include <vector>

#include "group/result_quality.hpp"
#include "run/run_record.hpp"

namespace mst::overview {

struct GroupView {
    const RunGroup* group = nullptr;  // with its quality
    bool global = false;  // the global fit's numbers count
};

std::vector<GroupView> group_views(const std::vector<RunGroup>& groups);

// A number of the global fit times `scale`; NaN when the global fit's numbers do not count.
double global_number(const GroupView& v, double GlobalFitResult::*member, double scale = 1.0);

// The Shapiro-Wilk p of the global fit's residuals; NaN when there is none.
double shapiro_p(const GroupView& v);

// HTML: one badge per flag, its explanation shown on pointing at it.
// better: the model that fits better, named in the explanation of OTHER_MODEL_FITS_BETTER.
std::string flag_badges(const std::vector<Flag>& flags, const QualityThresholds& thresholds,
                        std::optional<SignalModel> better = std::nullopt);

}  // namespace mst::overview
