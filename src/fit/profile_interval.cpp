/*
 * Determines how far a nonlinear parameter can move before the refitted sum of squares rises past
 * a threshold. The two public wrappers choose the signal or the fraction form and call
 * model_intervals, which reduces each parameter to a function of one variable and passes it to
 * profile_interval. There the order is fixed: scan a log grid, refine the minimum, derive the
 * threshold from it, then locate the ends. For the two-parameter models each evaluation of the
 * outer profile runs a complete inner search, so a denser grid costs time at both levels.
 */
#include "fit/profile_interval.hpp"

#include <algorithm>
#include <vector>

#include <boost/math/tools/minima.hpp>

#include "fit/binding_model.hpp"
#include "fit/hill_model.hpp"
#include "fit/profile_search.hpp"
#include "fit/robust_fit.hpp"
#include "stats/distributions.hpp"

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Half of the 53 significand bits, which is 26. A smooth function is flat to second order at its
// minimum, so comparing values cannot place it more finely.
constexpr int kBrentBits = std::numeric_limits<double>::digits / 2;

// Comparisons with NaN are false and would upset the search for the lowest value; +inf simply
// never wins.
double finite_or_inf(double v) { return std::isnan(v) ? kInf : v; }

// The sum of squares of y against the fraction bound f: with the least-squares
// plateaus (signal form) or with plateaus 0 and 1 (fraction form).
double rss_against(std::span<const double> f, std::span<const double> y, bool plateaus) {
    if (plateaus) return plateau_profile(f, y).rss;
    double s = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) s += (y[i] - f[i]) * (y[i] - f[i]);
    return s;
}

// The ranges of a model's two nonlinear parameters (molar, or n).
struct ParameterRange {
    double lower, upper;
};
ParameterRange potency_range(SignalModel model) {
    return model == SignalModel::hill ? ParameterRange{HILL_EC50_LOWER, HILL_EC50_UPPER}
                                      : ParameterRange{REPLICATE_KD_LOWER, REPLICATE_KD_UPPER};
}
// The target range is symmetric about the stated target on a log scale. It needs a positive
// target, which model_intervals checks first.
ParameterRange second_range(SignalModel model, double stated_target) {
    return model == SignalModel::hill
               ? ParameterRange{HILL_N_LOWER, HILL_N_UPPER}
               : ParameterRange{stated_target / FITTED_TARGET_FACTOR, stated_target * FITTED_TARGET_FACTOR};
}

ModelProfileIntervals model_intervals(SignalModel model, std::span<const double> x, std::span<const double> y,
                                      double stated_target, double scale, bool plateaus, bool with_second) {
    ModelProfileIntervals out;
    const std::size_t n = x.size();
    if (n == 0 || n != y.size() || !(stated_target > 0.0)) return out;
    // Signal form: 3 parameters for the quadratic model, 4 for the others. Fraction form: 1 and 2.
    const int p = (plateaus ? 2 : 0) + (model == SignalModel::quadratic ? 1 : 2);
    // At least one degree of freedom must remain, so a four-parameter signal fit needs five
    // points.
    if (static_cast<double>(n) - p < 1.0) return out;
    // Scratch buffer shared by all evaluations through the lambda's reference capture. Each call
    // overwrites it and uses it up before returning, so rss must not run concurrently.
    std::vector<double> f(n);
    const auto rss = [&](double first, double second) {
        if (model == SignalModel::quadratic) {
            global_binding_model(x, first, second, f);
        } else if (model == SignalModel::hill) {
            hill_fraction(x, first, second, f);
        } else {
            fitted_target_fraction(x, first, second, f);
        }
        return rss_against(f, y, plateaus);
    };
    const ParameterRange potency = potency_range(model);
    // With the target fixed there is only one nonlinear parameter, so no inner search is needed
    // and out.second stays uncomputed.
    if (model == SignalModel::quadratic) {
        out.potency = profile_interval([&](double kd) { return rss(kd, stated_target); }, potency.lower,
                                       potency.upper, n, p, scale);
        return out;
    }
    const ParameterRange other = second_range(model, stated_target);
    // The least sum of squares over one parameter with the other fixed.
    const auto over_second = [&](double first) {
        // profile_minimum returns the position of the minimum, not its value, so the sum of
        // squares is evaluated once more there.
        const double best = profile_minimum([&](double v) { return rss(first, v); }, other.lower, other.upper);
        return rss(first, best);
    };
    const auto over_first = [&](double second) {
        const double best = profile_minimum([&](double u) { return rss(u, second); }, potency.lower, potency.upper);
        return rss(best, second);
    };
    out.potency = profile_interval(over_second, potency.lower, potency.upper, n, p, scale);
    if (with_second) out.second = profile_interval(over_first, other.lower, other.upper, n, p, scale);
    return out;
}

}  // namespace

double profile_threshold(double s_min, std::size_t n, int p, double scale) {
    const double dof = static_cast<double>(n) - p;
    // The negated comparison rejects a NaN s_min along with negative ones.
    if (dof < 1.0 || !(s_min >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
    // The two-sided level leaves (1 - 0.95) / 2 = 0.025 in the upper tail.
    const double t = student_t_isf((1.0 - PROFILE_LEVEL) / 2.0, dof);
    // With n = 13, p = 3 and scale 1, t is about 2.228, so the threshold is about 1.496 times
    // s_min.
    return s_min * (1.0 + scale * t * t / dof);  // F(level; 1, dof) = t(1 - (1 - level) / 2; dof)^2
}

ProfileInterval profile_interval(const std::function<double(double)>& profile, double lower, double upper,
                                 std::size_t n, int p, double scale) {
    ProfileInterval out;
    // Both bounds must be positive because the search takes their logarithms.
    if (static_cast<double>(n) - p < 1.0 || !(lower > 0.0) || !(upper > lower)) return out;
    const double lo = std::log10(lower), hi = std::log10(upper);
    const auto in_log = [&](double u) { return finite_or_inf(profile(std::pow(10.0, u))); };
    // Rounding up makes the last step the short one: 0.2 to 10 spans 1.70 decades, which gives 21
    // steps and 22 points, the last placed on hi itself.
    const auto steps = static_cast<std::size_t>(std::ceil((hi - lo) * PROFILE_GRID_PER_DECADE));
    std::vector<double> grid(steps + 1), value(steps + 1);
    for (std::size_t i = 0; i <= steps; ++i) {
        grid[i] = i == steps ? hi : lo + static_cast<double>(i) / PROFILE_GRID_PER_DECADE;
        value[i] = in_log(grid[i]);
    }
    const std::size_t lowest =
        static_cast<std::size_t>(std::min_element(value.begin(), value.end()) - value.begin());
    // Holds only if some grid value is finite; otherwise there is no minimum to build a threshold
    // on.
    if (!(value[lowest] < kInf)) return out;
    // The minimum between the lowest grid point's neighbours.
    const auto [best_log, best_value] = boost::math::tools::brent_find_minima(
        in_log, grid[lowest == 0 ? 0 : lowest - 1], grid[lowest == steps ? steps : lowest + 1], kBrentBits);
    // Brent's method can finish above the grid point it started around, so the lower of the two is
    // kept, and centre follows the same choice.
    out.minimum = std::min(best_value, value[lowest]);
    const double centre = best_value <= value[lowest] ? best_log : grid[lowest];
    out.threshold = profile_threshold(out.minimum, n, p, scale);
    if (std::isnan(out.threshold)) return out;

    // The outermost points at or below the threshold on either side.
    double inner_low = centre, inner_high = centre;
    // The whole grid is scanned rather than stopping at the first crossing. Starting from centre
    // still gives a valid inner point when the valley is so narrow that no grid point lies under
    // the threshold.
    for (std::size_t i = 0; i <= steps; ++i) {
        if (!(value[i] <= out.threshold)) continue;
        inner_low = std::min(inner_low, grid[i]);
        inner_high = std::max(inner_high, grid[i]);
    }
    // Bisection between a point above the threshold (outer) and one at or below it (inner).
    const auto end_between = [&](double outer, double inner) {
        // The two points start at most one grid step apart, 1/12 decade, so about ten halvings
        // reach the tolerance.
        while (std::abs(outer - inner) > PROFILE_END_TOLERANCE) {
            const double mid = 0.5 * (outer + inner);
            (in_log(mid) <= out.threshold ? inner : outer) = mid;
        }
        return std::pow(10.0, 0.5 * (outer + inner));
    };
    // The profile is still under the threshold at the lower bound, so there is no crossing to
    // bisect. In the other branch inner_low lies above grid[0], which keeps below - 1 inside the
    // grid.
    if (inner_low <= lo) {
        out.low_open = true;
    } else {
        // The grid point just outside: above the threshold, or it would be inner_low.
        const auto below = std::lower_bound(grid.begin(), grid.end(), inner_low);
        out.low = end_between(*(below - 1), inner_low);
    }
    if (inner_high >= hi) {
        out.high_open = true;
    } else {
        // upper_bound gives the first grid point strictly above inner_high. It exists because
        // inner_high < hi here.
        const auto above = std::upper_bound(grid.begin(), grid.end(), inner_high);
        out.high = end_between(*above, inner_high);
    }
    return out;
}

double profile_scale(OutlierRule rule) { return rule == OutlierRule::penalty ? PENALTY_PROFILE_SCALE : 1.0; }

ModelProfileIntervals signal_profile_intervals(SignalModel model, std::span<const double> x,
                                               std::span<const double> y, double stated_target, double scale,
                                               bool with_second) {
    return model_intervals(model, x, y, stated_target, scale, true, with_second);
}

ModelProfileIntervals fraction_profile_intervals(SignalModel model, std::span<const double> x,
                                                 std::span<const double> y, double stated_target) {
    // The fraction form has a fixed scale of 1 and always requests the second parameter, which the
    // quadratic model leaves uncomputed.
    return model_intervals(model, x, y, stated_target, 1.0, false, true);
}

}  // namespace mst
