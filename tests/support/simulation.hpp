#pragma once
// Simulated titrations for the fitting tests: standard normal noise from a
// fully specified engine (Box-Muller), so the simulations are the same with
// every standard library, and the usual dilution series.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mst::testing {

class Noise {
public:
    explicit Noise(std::uint64_t seed) : engine_(seed) {}
    double next() {
        const double u1 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    std::mt19937_64 engine_;
};

// 16 two-fold dilutions from `top` (molar).
inline std::vector<double> dilutions(double top) {
    std::vector<double> x;
    for (int i = 0; i < 16; ++i) x.push_back(top / std::pow(2.0, i));
    return x;
}

}  // namespace mst::testing
