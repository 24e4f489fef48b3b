#pragma once
// What the simulation studies (coverage.cpp, models.cpp) share: the titration
// series, the log-uniform draw of a true Kd or EC50, and a success count with
// its Clopper-Pearson 95 % range.

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <boost/math/distributions/beta.hpp>
#include <fmt/format.h>

namespace mst::bench {

inline double log_uniform(std::mt19937_64& rng, double low, double high) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    return std::exp(std::log(low) + unit(rng) * (std::log(high) - std::log(low)));
}

// 16 two-fold dilutions from top down (molar).
inline std::vector<double> dilution_series(double top) {
    std::vector<double> conc;
    for (int i = 0; i < 16; ++i) conc.push_back(top / std::pow(2.0, i));
    return conc;
}

// A count of successes out of trials, with its Clopper-Pearson 95 % range.
struct Proportion {
    std::size_t hits = 0;
    std::size_t trials = 0;

    void add(bool hit) {
        ++trials;
        hits += hit ? 1 : 0;
    }
    // "95.3 % [93.8, 96.5]"; `none` when nothing was counted.
    std::string text(std::string_view none) const {
        if (trials == 0) return std::string(none);
        const double x = static_cast<double>(hits), n = static_cast<double>(trials);
        const double low =
            hits == 0 ? 0.0 : boost::math::quantile(boost::math::beta_distribution<>(x, n - x + 1), 0.025);
        const double high =
            hits == trials ? 1.0 : boost::math::quantile(boost::math::beta_distribution<>(x + 1, n - x), 0.975);
        return fmt::format("{:.1f} % [{:.1f}, {:.1f}]", 100.0 * x / n, 100.0 * low, 100.0 * high);
    }
};

}  // namespace mst::bench
