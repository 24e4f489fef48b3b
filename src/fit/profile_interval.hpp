#pragma once
// Profile-likelihood intervals of a fit's nonlinear parameters: Kd (or EC50),
// and the fitted target concentration or the Hill slope n.
//
// The profile of a parameter θ is the least sum of squares S(θ) with θ held
// fixed and every other parameter refitted: the plateaus in closed form
// (plateau_profile in fit/profile_search.hpp) and, for the two-parameter
// models, the other nonlinear parameter by the grid-and-Brent search of
// profile_minimum. The 95 % interval is the set of θ whose profile stays at
// or below
//     S_min · (1 + c · F(0.95; 1, n − p) / (n − p)),
// the likelihood-ratio (F) test of θ at the 5 % level for normal errors of
// unknown variance (n points, p fitted parameters, S_min / (n − p) the
// variance estimate). c = 1 is that test. The penalty outlier rule chooses
// the points it keeps by the size of their residuals, so the sum of squares
// of its kept fit underestimates the noise of the points it kept; for it c is
// PENALTY_PROFILE_SCALE (calibrated by simulation: docs/profile-intervals.md).
// The interval is not symmetric around the estimate: it follows the profile,
// on the parameter's own (log) scale.
//
// The search runs over the whole range the fit allows (Kd and EC50 1 pM to
// 1 M, T 1/20 to 20 times the stated target, n 0.2 to 10): the profile is
// evaluated on a grid of PROFILE_GRID_PER_DECADE points per decade, the
// interval's ends are the outermost grid crossings of the threshold on either
// side of the minimum (so a second valley below the threshold beyond a
// first rise is taken in: the interval is the hull of the confidence set)
// and each end is refined by bisection in log10 to PROFILE_END_TOLERANCE.
// Where the profile stays below the threshold up to a bound of the range,
// that end is open: no number is given, and open says so.

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <span>

#include "fit/model_fit.hpp"
#include "fit/outlier_rule.hpp"

namespace mst {

// Confidence level of the profile intervals.
inline constexpr double PROFILE_LEVEL = 0.95;
// Bisection of an end stops at this width in log10 of the parameter.
inline constexpr double PROFILE_END_TOLERANCE = 1e-4;
// The threshold's scale c for fits whose points the penalty rule chose (see above).
inline constexpr double PENALTY_PROFILE_SCALE = 2.5;

struct ProfileInterval {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The parameter's ends on its own scale (molar for Kd, EC50 and T);
    // NaN where that end is open or nothing was computed.
    double low = kNaN;
    double high = kNaN;
    bool low_open = false;
    bool high_open = false;
    // The profile's minimum and the threshold (sums of squares).
    double minimum = kNaN;
    double threshold = kNaN;

    bool computed() const { return !std::isnan(threshold); }
    bool bounded() const { return computed() && !low_open && !high_open; }
    bool contains(double value) const {
        return computed() && (low_open || low <= value) && (high_open || value <= high);
    }
};

// S_min · (1 + scale · F(PROFILE_LEVEL; 1, n − p) / (n − p)); NaN when
// n − p < 1 or s_min is negative or not a number.
double profile_threshold(double s_min, std::size_t n, int p, double scale = 1.0);

// The interval of a positive parameter θ in [lower, upper] from its profile
// (a function of θ; NaN counts as +inf), for a fit of n points with p
// parameters. Nothing computed (threshold NaN) when n − p < 1 or the profile
// is nowhere finite.
ProfileInterval profile_interval(const std::function<double(double)>& profile, double lower, double upper,
                                 std::size_t n, int p, double scale = 1.0);

// The threshold scale c for the points an outlier rule kept (see the top).
double profile_scale(OutlierRule rule);

// The potency (Kd or EC50) and the second nonlinear parameter (nothing
// computed under the quadratic model) of one model.
struct ModelProfileIntervals {
    ProfileInterval potency;
    ProfileInterval second;
};

// A replicate fit (signal form, plateaus fitted) of `model` to x, y: p = 3
// or 4 parameters. The second parameter only when `with_second`. Never
// throws; nothing computed for too few points.
ModelProfileIntervals signal_profile_intervals(SignalModel model, std::span<const double> x,
                                               std::span<const double> y, double stated_target, double scale,
                                               bool with_second = true);

// The global fit of a condition (fraction bound, plateaus fixed at 0 and 1):
// p = 1 (quadratic) or 2 parameters.
ModelProfileIntervals fraction_profile_intervals(SignalModel model, std::span<const double> x,
                                                 std::span<const double> y, double stated_target);

}  // namespace mst
