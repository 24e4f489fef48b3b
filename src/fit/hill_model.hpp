#pragma once
// The Hill model of a titration signal:
//   F = F_unbound + (F_bound - F_unbound) * c^n / (EC50^n + c^n)
// with EC50 (molar) the concentration of half the change and n the Hill
// slope. Evaluated as 1 / (1 + (EC50 / c)^n), which neither overflows nor
// loses the fraction at concentrations far from EC50. Never throws.

#include <span>
#include <vector>

namespace mst {

// Bounds of EC50 (molar): those of Kd in the replicate fit, 1 pM to 1 M.
inline constexpr double HILL_EC50_LOWER = 1e-12;
inline constexpr double HILL_EC50_UPPER = 1.0;
// Bounds of the Hill slope n. A 16-point two-fold titration spans 4.5 decades
// and steps 0.3 decades. The curve's 10 %-90 % rise takes log10(81)/n decades:
// 9.5 decades at n = 0.2, wider than any titration, so a smaller n cannot be
// told from a sloping line; 0.19 decades at n = 10, narrower than one
// dilution step, so a larger n cannot be told from a step. Real cooperative
// binding stays well inside (n up to about 3 to 4); slopes near either bound
// point to an artefact such as aggregation or a curve the titration misses.
inline constexpr double HILL_N_LOWER = 0.2;
inline constexpr double HILL_N_UPPER = 10.0;
// A slope within 0.1 % of either bound ran to it: n is then not determined,
// and its standard error means nothing.
inline bool hill_slope_at_bound(double n) {
    return n <= HILL_N_LOWER * (1.0 + 1e-3) || n >= HILL_N_UPPER * (1.0 - 1e-3);
}

// Fraction c^n / (EC50^n + c^n) at every concentration of x, written into
// out (x.size() elements); 0 at c = 0 (a blank), NaN for a negative or NaN c.
void hill_fraction(std::span<const double> x, double ec50, double n, std::span<double> out);
// The Hill signal F_unbound + (F_bound - F_unbound) * fraction.
std::vector<double> hill_signal(std::span<const double> x, double ec50, double n, double f_unbound,
                                double f_bound);

}  // namespace mst
