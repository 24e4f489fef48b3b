/*
 * Solves the depletion quadratic for one concentration in a scalar function; the span overloads
 * loop over it and the vector overloads only allocate and delegate, so every form gives the same
 * numbers.
 */
#include "fit/binding_model.hpp"

#include <cassert>
#include <cmath>

namespace mst {

double binding_fraction(double x, double kd, double target_conc) {
    const double t = target_conc;
    const double sum = x + t + kd;
    // With x = t = 1 and kd = 0.5, sum is 2.5, term is 6.25 - 4 = 2.25 and the fraction is (2.5 -
    // 1.5) / 2 = 0.5.
    double term = sum * sum - 4.0 * x * t;
    // Lift negative values only; a NaN fails the comparison and stays NaN.
    if (term < 0.0) term = 0.0;
    return (sum - std::sqrt(term)) / (2.0 * t);
}

void global_binding_model(std::span<const double> x, double kd, double target_conc,
                          std::span<double> out) {
    // The caller sizes out; NDEBUG builds drop this check, and the loop bound comes from x alone.
    assert(out.size() == x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = binding_fraction(x[i], kd, target_conc);
}

void mst_binding_model_constrained(std::span<const double> x, double kd, double f_unbound,
                                   double f_bound, double target_conc, std::span<double> out) {
    assert(out.size() == x.size());
    // Negative when binding lowers the signal: levels 900 and 880 at fraction 0.5 give 900 - 20 *
    // 0.5 = 890.
    const double span_of_signal = f_bound - f_unbound;
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = f_unbound + span_of_signal * binding_fraction(x[i], kd, target_conc);
}

std::vector<double> global_binding_model(std::span<const double> x, double kd, double target_conc) {
    std::vector<double> out(x.size());
    global_binding_model(x, kd, target_conc, std::span<double>(out));
    return out;
}

std::vector<double> mst_binding_model_constrained(std::span<const double> x, double kd,
                                                  double f_unbound, double f_bound,
                                                  double target_conc) {
    std::vector<double> out(x.size());
    mst_binding_model_constrained(x, kd, f_unbound, f_bound, target_conc, std::span<double>(out));
    return out;
}

}  // namespace mst
