#pragma once
// Separable least squares for the binding model: the search for the global
// minimum over Kd.
//
// Both forms of the model are linear in everything but Kd. The signal form
// y = f_unbound + (f_bound - f_unbound) * fraction(x; Kd) is, for a fixed Kd,
// a straight line in the fraction bound, so the least-squares plateaus have a
// closed form (the regression of y on the fraction) and the residual sum of
// squares becomes a function of Kd alone: the profile RSS(Kd). The fraction
// form has no linear parameter at all. The global least-squares minimum of
// either problem is therefore the minimum of a function of one variable,
// which a grid finds without a start value:
//  1. the profile is evaluated on a grid of log10 Kd across the whole range
//     the fit allows (1 pM to 1 M: far beyond any titration's concentrations
//     on both sides), PROFILE_GRID_PER_DECADE points per decade;
//  2. each of the (at most PROFILE_REFINED_MINIMA) lowest local minima of
//     the grid is refined by Brent's method in log10 Kd between its two
//     neighbouring grid points;
//  3. the lowest refined point is the answer. Callers polish it with the
//     bounded fitter, which also gives the covariance.
// A local minimum narrower than the grid's spacing could be missed; the
// profile of a titration varies on the scale of its concentration steps
// (a two-fold dilution is 0.3 decades), four times the spacing.

#include <cstddef>
#include <functional>
#include <span>

namespace mst {

inline constexpr int PROFILE_GRID_PER_DECADE = 12;
inline constexpr std::size_t PROFILE_REFINED_MINIMA = 3;

// The least-squares plateaus of the signal form at one Kd and the residual
// sum of squares they leave. With fewer than two distinct fractions bound
// (one point, or every x alike) the slope is undetermined: both plateaus are
// then the mean of y.
struct PlateauProfile {
    double kd = 0.0;  // molar
    double f_unbound = 0.0;
    double f_bound = 0.0;
    double rss = 0.0;
};
// The same for any fractions bound f (one per point): the least-squares line
// y = f_unbound + (f_bound - f_unbound) * f and its residual sum of squares
// (kd is left 0). Every model whose plateaus enter linearly profiles with it.
PlateauProfile plateau_profile(std::span<const double> fraction, std::span<const double> y);
PlateauProfile signal_profile(std::span<const double> x, std::span<const double> y, double kd,
                              double target_conc);

// The Kd in [lower, upper] (molar, 0 < lower < upper) at which rss_of_kd is
// lowest, by the grid and Brent search above. A NaN value counts as +inf;
// when every value is NaN the lower bound is returned.
double profile_minimum(const std::function<double(double kd)>& rss_of_kd, double lower, double upper);

// The signal form's best Kd with its plateaus over [lower, upper].
PlateauProfile best_signal_profile(std::span<const double> x, std::span<const double> y, double target_conc,
                                   double lower, double upper);

// The Kd in [lower, upper] minimising sum_i (y_i - fraction(x_i; Kd))^2.
double best_fraction_kd(std::span<const double> x, std::span<const double> y, double target_conc, double lower,
                        double upper);

}  // namespace mst
