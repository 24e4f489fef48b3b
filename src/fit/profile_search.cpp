/*
 * Finds the least-squares Kd by reducing the fit to a function of one variable and searching that.
 * profile_minimum does the search for any callable; best_signal_profile feeds it residuals after a
 * regression for the plateaus, and best_fraction_kd feeds it plain residuals against the fraction
 * bound. Because the search returns only a position, best_signal_profile evaluates its profile
 * again there to obtain the plateaus. No state survives between calls.
 */
#include "fit/profile_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <boost/math/tools/minima.hpp>

#include "fit/binding_model.hpp"

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Brent's method stops at about sqrt(eps) in log10 Kd: the fitter polishes the rest.
constexpr int kBrentBits = std::numeric_limits<double>::digits / 2;

double finite_or_inf(double v) { return std::isnan(v) ? kInf : v; }

}  // namespace

// Needs at least one point, since the means divide by the count, and a y for every fraction.
PlateauProfile plateau_profile(std::span<const double> fraction, std::span<const double> y) {
    const std::size_t m = fraction.size();
    const std::span<const double> f = fraction;
    double f_mean = 0.0, y_mean = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        f_mean += f[i];
        y_mean += y[i];
    }
    f_mean /= static_cast<double>(m);
    y_mean /= static_cast<double>(m);
    // Sums of deviations from the means avoid the cancellation that raw sums of squares suffer
    // when the fractions lie close together.
    double sff = 0.0, sfy = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        sff += (f[i] - f_mean) * (f[i] - f_mean);
        sfy += (f[i] - f_mean) * (y[i] - y_mean);
    }
    // A spread of the fractions lost in rounding leaves the slope undetermined.
    const bool has_slope = sff > 0.0 && sff > 1e-24 * std::max(1.0, f_mean * f_mean) * static_cast<double>(m);
    const double slope = has_slope ? sfy / sff : 0.0;
    const double intercept = y_mean - slope * f_mean;
    double rss = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double r = y[i] - (intercept + slope * f[i]);
        rss += r * r;
    }
    // The line is read off at fraction 0 and fraction 1. Fractions 0.2 and 0.6 with y of 10 and 18
    // give slope 20 and intercept 6, so the plateaus are 6 and 26.
    return {0.0, intercept, intercept + slope, rss};
}

PlateauProfile signal_profile(std::span<const double> x, std::span<const double> y, double kd,
                              double target_conc) {
    std::vector<double> f(x.size());
    global_binding_model(x, kd, target_conc, f);
    PlateauProfile profile = plateau_profile(f, y);
    profile.kd = kd;
    return profile;
}

double profile_minimum(const std::function<double(double kd)>& rss_of_kd, double lower, double upper) {
    const double lo = std::log10(lower), hi = std::log10(upper);
    const auto steps = static_cast<std::size_t>(std::ceil((hi - lo) * PROFILE_GRID_PER_DECADE));
    std::vector<double> grid(steps + 1), rss(steps + 1);
    for (std::size_t i = 0; i <= steps; ++i) {
        // The last point is the upper bound itself.
        grid[i] = i == steps ? hi : lo + static_cast<double>(i) / PROFILE_GRID_PER_DECADE;
        rss[i] = finite_or_inf(rss_of_kd(std::pow(10.0, grid[i])));
    }
    // Local minima of the grid (plateaus count once, at their first point), lowest first.
    std::vector<std::size_t> minima;
    for (std::size_t i = 0; i <= steps; ++i) {
        // Strict on the left and loose on the right, so a flat run is counted once: in 5, 3, 3, 4
        // only the first 3 qualifies.
        const bool below_left = i == 0 || rss[i] < rss[i - 1];
        const bool not_above_right = i == steps || rss[i] <= rss[i + 1];
        if (below_left && not_above_right && rss[i] < kInf) minima.push_back(i);
    }
    if (minima.empty()) return lower;
    // The stable sort leaves equal minima in order of rising Kd, and the resize below then
    // discards the highest ones.
    std::stable_sort(minima.begin(), minima.end(), [&](std::size_t a, std::size_t b) { return rss[a] < rss[b]; });
    if (minima.size() > PROFILE_REFINED_MINIMA) minima.resize(PROFILE_REFINED_MINIMA);

    // The lowest grid point is the starting answer, so a refinement replaces it only by being
    // strictly lower.
    double best_log = grid[minima.front()], best_rss = rss[minima.front()];
    const auto in_log = [&](double log_kd) { return finite_or_inf(rss_of_kd(std::pow(10.0, log_kd))); };
    for (std::size_t i : minima) {
        // At either end of the grid the bracket covers just one step, on the inner side.
        const double a = grid[i == 0 ? 0 : i - 1];
        const double b = grid[i == steps ? steps : i + 1];
        const auto [log_kd, value] = boost::math::tools::brent_find_minima(in_log, a, b, kBrentBits);
        if (value < best_rss) {
            best_rss = value;
            best_log = log_kd;
        }
    }
    // Going through log10 and back can round a bound slightly outside the range; the clamp keeps
    // the result within it.
    return std::clamp(std::pow(10.0, best_log), lower, upper);
}

PlateauProfile best_signal_profile(std::span<const double> x, std::span<const double> y, double target_conc,
                                   double lower, double upper) {
    const double kd = profile_minimum(
        [&](double k) { return signal_profile(x, y, k, target_conc).rss; }, lower, upper);
    return signal_profile(x, y, kd, target_conc);
}

double best_fraction_kd(std::span<const double> x, std::span<const double> y, double target_conc, double lower,
                        double upper) {
    // Allocated once outside the lambda and overwritten by each evaluation, which spares an
    // allocation per trial Kd.
    std::vector<double> f(x.size());
    return profile_minimum(
        [&](double kd) {
            global_binding_model(x, kd, target_conc, f);
            double rss = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) rss += (y[i] - f[i]) * (y[i] - f[i]);
            return rss;
        },
        lower, upper);
}

}  // namespace mst
