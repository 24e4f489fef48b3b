/*
 * Computes the Hill fraction per concentration, then maps it in place onto two signal levels, so
 * NaN from a bad concentration reaches the signal.
 */
#include "fit/hill_model.hpp"

#include <cmath>
#include <limits>

namespace mst {

void hill_fraction(std::span<const double> x, double ec50, double n, std::span<double> out) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = x[i];
        if (std::isnan(c) || c < 0.0)
            out[i] = std::numeric_limits<double>::quiet_NaN();
        else if (c == 0.0)
            out[i] = 0.0;
        else
            out[i] = 1.0 / (1.0 + std::pow(ec50 / c, n));
    }
}

std::vector<double> hill_signal(std::span<const double> x, double ec50, double n, double f_unbound,
                                double f_bound) {
    std::vector<double> out(x.size());
    hill_fraction(x, ec50, n, out);
    for (double& v : out) v = f_unbound + (f_bound - f_unbound) * v;
    return out;
}

}  // namespace mst
