#include "stats/descriptive.hpp"

#include <cmath>
#include <limits>

namespace mst {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

bool all_equal(std::span<const double> values) {
    for (double v : values) {
        // NaN never equals itself, so a NaN anywhere makes the values unequal.
        if (!(v == values.front())) return false;
    }
    return true;
}

double mean(std::span<const double> values) {
    if (values.empty()) return kNaN;
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

double sample_std(std::span<const double> values) {
    if (values.size() < 2) return kNaN;
    // Decided on the values: a rounded mean would leave a tiny spread.
    if (all_equal(values)) return 0.0;
    const double m = mean(values);
    double ss = 0.0;
    for (double v : values) ss += (v - m) * (v - m);
    return std::sqrt(ss / static_cast<double>(values.size() - 1));
}

double standard_error(std::span<const double> values) {
    if (values.size() < 2) return kNaN;
    return sample_std(values) / std::sqrt(static_cast<double>(values.size()));
}

}  // namespace mst
