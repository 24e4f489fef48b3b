// Tick placement and tick label texts.
#include "plot/ticks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace mst::plot {
namespace {

// Edge tolerance of the nice-step search, relative to the step.
bool close_to(double ms, double edge, double step, double offset) {
    double tol = 1e-10;
    // Taking off a positive offset leaves the rounding error of the larger number in the limits,
    // so the tolerance grows with it: offset 1e5 at step 0.1 gives 1e-6 instead of 1e-10.
    if (offset > 0) tol = std::max(1e-10, std::pow(10.0, std::log10(std::abs(offset / step)) - 12));
    return std::abs(ms - edge) < tol;
}

double floor_div(double x, double step) { return std::floor(x / step); }

std::string with_minus(std::string s, bool unicode_minus) {
    if (unicode_minus && !s.empty() && s[0] == '-') s = "\u2212" + s.substr(1);
    return s;
}

}  // namespace

std::vector<double> nice_linear_ticks(double lo, double hi, int max_bins) {
    if (lo > hi) std::swap(lo, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {};
    const int nbins = std::max(1, max_bins);
    // A zero span would put log10(0) into the scale below.
    if (hi == lo) return {lo};
    // Scale and offset as a power of ten, so that the steps are nice numbers.
    const double dv = hi - lo;
    const double meanv = (hi + lo) / 2.0;
    // A narrow range far from zero is worked out relative to a round number: for 1000 to 1001 the
    // mean is 1000.5, at least 100 times the span, so the offset is 1000 and the search runs on 0
    // to 1.
    double offset = 0.0;
    if (std::abs(meanv) / dv >= 100.0)
        offset = std::copysign(std::pow(10.0, std::floor(std::log10(std::abs(meanv)))), meanv);
    const double scale = std::pow(10.0, std::floor(std::log10(dv / nbins)));
    const double vmin = lo - offset;
    const double vmax = hi - offset;
    static constexpr std::array<double, 10> steps_unit{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
    // For 0.3 to 9.7 in 5 bins the raw step is 1.88 and the scale 1; the first candidate not below
    // it is 2, giving ticks 0, 2, ..., 10.
    const double raw_step = (vmax - vmin) / nbins;
    std::size_t istep = 0;
    while (istep + 1 < steps_unit.size() && steps_unit[istep] * scale < raw_step) ++istep;
    std::vector<double> ticks;
    // Falls back to finer steps until two ticks lie within the limits: 0.5 to 1.4 in one bin gets
    // 0, 1, 2 at step 1 (one inside), then 0.5, 1, 1.5 at step 0.5 (two inside).
    for (std::size_t k = istep + 1; k-- > 0;) {
        const double step = steps_unit[k] * scale;
        const double best_vmin = floor_div(vmin, step) * step;
        // Lowest and highest multiples of step around [vmin, vmax].
        auto le = [&](double x) {
            // 0.3 / 0.1 comes out just below 3, so floor gives 2 with a remainder of almost a
            // whole step; the tolerance turns that into 3.
            const double d = std::floor(x / step);
            const double m = x - d * step;
            return close_to(m / step, 1.0, step, offset) ? d + 1 : d;
        };
        // An x already on a multiple, within the tolerance, keeps it; otherwise the edge moves up
        // to the next one.
        auto ge = [&](double x) {
            const double d = std::floor(x / step);
            const double m = x - d * step;
            return close_to(m / step, 0.0, step, offset) ? d : d + 1;
        };
        const double low = le(vmin - best_vmin);
        const double high = ge(vmax - best_vmin);
        ticks.clear();
        // Multiplying by the index rather than adding up steps keeps rounding errors from
        // accumulating.
        for (double i = low; i <= high + 0.5; i += 1.0) ticks.push_back(i * step + best_vmin + offset);
        int inside = 0;
        for (double t : ticks)
            if (t - offset <= vmax && t - offset >= vmin) ++inside;
        if (inside >= 2) break;
    }
    // Clean values that sit a rounding error away from zero.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (double& t : ticks)
        if (std::abs(t) < step * 1e-10) t = 0.0;
    return ticks;
}

std::vector<std::string> linear_tick_labels(const std::vector<double>& ticks, bool unicode_minus) {
    int decimals = 0;
    // Stops at the first count of decimals that writes every tick exactly enough: 0, 2.5, 5 need
    // one and become 0.0, 2.5, 5.0. Twelve is the cap.
    for (; decimals < 12; ++decimals) {
        const double f = std::pow(10.0, decimals);
        bool exact = true;
        for (double t : ticks) {
            const double scaled = t * f;
            if (std::abs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, std::abs(scaled))) {
                exact = false;
                break;
            }
        }
        if (exact) break;
    }
    std::vector<std::string> out;
    for (double t : ticks) {
        std::string s = fmt::format("{:.{}f}", t, decimals);
        // A tiny negative such as -1e-9 formats as "-0"; its sign must go before with_minus
        // replaces it.
        if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
        out.push_back(with_minus(std::move(s), unicode_minus));
    }
    return out;
}

ScaledTickLabels scaled_linear_tick_labels(const std::vector<double>& ticks, bool unicode_minus) {
    // Powers of ten outside [MIN_PLAIN_EXPONENT, MAX_PLAIN_EXPONENT] are taken out.
    constexpr int MIN_PLAIN_EXPONENT = -4;
    constexpr int MAX_PLAIN_EXPONENT = 5;
    double largest = 0.0;
    for (double t : ticks)
        if (std::isfinite(t)) largest = std::max(largest, std::abs(t));
    int exponent = 0;
    if (largest > 0) {
        // A largest tick of 4e6 has exponent 6, so 0, 2e6, 4e6 become 0, 2, 4 with "1e6". Exponent
        // 0 means no scaling.
        const int oom = static_cast<int>(std::floor(std::log10(largest)));
        if (oom < MIN_PLAIN_EXPONENT || oom > MAX_PLAIN_EXPONENT) exponent = oom;
    }
    if (exponent == 0) return {linear_tick_labels(ticks, unicode_minus), {}};
    std::vector<double> scaled;
    scaled.reserve(ticks.size());
    const double factor = std::pow(10.0, -exponent);
    for (double t : ticks) scaled.push_back(t * factor);
    return {linear_tick_labels(scaled, unicode_minus), "1e" + with_minus(std::to_string(exponent), unicode_minus)};
}

std::vector<double> log_major_ticks(double lo, double hi, int max_ticks) {
    if (!(lo > 0) || !(hi > 0)) return {};
    if (lo > hi) std::swap(lo, hi);
    // The 1e-10 keeps a limit that is itself a decade from spilling into the next one through
    // rounding in log10.
    const int a = static_cast<int>(std::floor(std::log10(lo) + 1e-10));
    const int b = static_cast<int>(std::ceil(std::log10(hi) - 1e-10));
    const int decades = b - a;
    const int stride = std::max(1, (decades + std::max(1, max_ticks) - 1) / std::max(1, max_ticks));
    std::vector<double> ticks;
    // Decades are multiples of the stride. From 2e-9 to 5e-4 with max_ticks 4, a = -9, b = -3 and
    // stride 2; floor starts at -10, where integer division would give -8, above the lower limit.
    const int first = static_cast<int>(std::floor(static_cast<double>(a) / stride)) * stride;
    for (int e = first; e <= b; e += stride) {
        const double v = std::pow(10.0, e);
        ticks.push_back(v);
    }
    return ticks;
}

std::vector<double> log_minor_ticks(double lo, double hi) {
    if (!(lo > 0) || !(hi > 0)) return {};
    if (lo > hi) std::swap(lo, hi);
    const int a = static_cast<int>(std::floor(std::log10(lo)));
    const int b = static_cast<int>(std::ceil(std::log10(hi)));
    if (b - a > 10) return {};
    std::vector<double> ticks;
    for (int e = a; e <= b; ++e)
        for (int m = 2; m <= 9; ++m) {
            const double v = m * std::pow(10.0, e);
            // The outer decades reach past the limits, so each value is checked; the relative
            // slack keeps a tick that equals a limit.
            if (v >= lo * (1 - 1e-12) && v <= hi * (1 + 1e-12)) ticks.push_back(v);
        }
    return ticks;
}

std::string log_tick_label(double decade, bool unicode_minus) {
    const int e = static_cast<int>(std::lround(std::log10(decade)));
    return fmt::format("$10^{{{}}}$", with_minus(std::to_string(e), unicode_minus));
}

}  // namespace mst::plot
