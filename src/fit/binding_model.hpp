#pragma once
// The 1:1 binding model with depletion of a fixed target concentration.
//
// For total ligand x, total target T = target_conc (molar, > 0) and dissociation constant
// kd, the complex concentration is the smaller root of the binding quadratic:
//   term     = max((x + T + kd)^2 - 4 x T, 0)      (NaN stays NaN)
//   fraction = (x + T + kd - sqrt(term)) / (2 T)
// The expression is evaluated in this direct form, left to right, in double
// precision. The clamp only lifts negative values left by cancellation: the
// exact term equals (x - T)^2 + kd^2 + 2 kd (x + T) >= 0.
// The normalised form returns the fraction bound; the signal form maps it onto
// the replicate's two signal levels: f_unbound + (f_bound - f_unbound) * fraction.
// Both forms are evaluated element by element and never throw: a NaN or an
// infinite concentration yields NaN in that element only.

#include <span>
#include <vector>

namespace mst {

// Starting value of Kd (molar) in both fits, the replicate fit and the global
// fit; deliberately not tied to the target concentration.
inline constexpr double KD_START = 2e-08;

// Fraction of the target bound at total ligand concentration x (molar).
double binding_fraction(double x, double kd, double target_conc);

// Fraction bound at every concentration of x.
std::vector<double> global_binding_model(std::span<const double> x, double kd, double target_conc);

// Predicted signal (Fnorm) at every concentration of x.
std::vector<double> mst_binding_model_constrained(std::span<const double> x, double kd,
                                                  double f_unbound, double f_bound, double target_conc);

// The same two forms written into `out`, which must have x.size() elements;
// they allocate nothing (the fitter calls them once per evaluation).
void global_binding_model(std::span<const double> x, double kd, double target_conc,
                          std::span<double> out);
void mst_binding_model_constrained(std::span<const double> x, double kd, double f_unbound,
                                   double f_bound, double target_conc, std::span<double> out);

}  // namespace mst
