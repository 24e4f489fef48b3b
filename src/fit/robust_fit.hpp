#pragma once
// Robust replicate fit: every subset that drops at most `max_outliers`
// points is fitted with the signal form of the binding model; each fit scores
// RMSE * (1 + 0.05 * dropped) and the lowest score wins (ties: earliest subset).

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace mst {

// What the replicate fit reads of the analysis settings.
struct RobustFitSettings {
    double target_conc;  // molar, > 0
    int max_outliers;    // most points dropped from one replicate
};

// (kd, f_unbound, f_bound)
using ReplicateParams = std::array<double, 3>;

struct SubsetFit {
    std::optional<ReplicateParams> popt;  // nothing when the fit failed
    double rmse;                          // +inf when popt is nothing
};

struct RobustFit {
    std::optional<ReplicateParams> best_popt;
    std::vector<bool> best_mask;  // true = point included
    double best_rmse;             // the winning penalised score
};

// Start vector of a subset fit: (2e-08, y_min, y_max) when the signal rises,
// (2e-08, y_max, y_min) when it falls, i.e. when the mean y of the points
// strictly below the median x exceeds that of the points strictly above it
// (a side without points has a NaN mean and counts as rising). Throws
// FitError on an empty input: an empty subset has no minimum.
ReplicateParams fit_start_vector(std::span<const double> x, std::span<const double> y);

// One bounded fit of the signal model to the given points: start from
// fit_start_vector, bounds (1e-12, -inf, -inf) .. (1, +inf, +inf), at most 5000
// iteration evaluations; rmse = sqrt(sum of squared residuals / m). Any failure
// of the fit gives (nothing, +inf). The start vector is derived before that
// guard, so an empty input throws (deliberately not caught here).
SubsetFit fit_subset(std::span<const double> x, std::span<const double> y, double target_conc);

// Exhaustive outlier search over x, y (same length): for k = 0 .. max_outliers
// and each k-combination of dropped indices in lexicographic order, fit_subset
// of the remaining points (file order kept); score = rmse * (1 + 0.05 k); a
// strictly lower score replaces the best. All fits failing gives (nothing,
// all-true mask, +inf). Throws when it reaches an empty subset, i.e. when there
// are no more points than max_outliers, discarding what it found.
RobustFit find_best_robust_fit(std::span<const double> x, std::span<const double> y,
                               const RobustFitSettings& settings);

}  // namespace mst
