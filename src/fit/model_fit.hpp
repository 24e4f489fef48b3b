#pragma once
// Three signal models fitted the same way to the same points, so that their
// fits can be compared:
//  - quadratic: the 1:1 model with the stated target concentration
//    (fit/binding_model.hpp), parameters (Kd, F_unbound, F_bound);
//  - quadratic-fitted-target: the same model with the target concentration T
//    fitted too, parameters (Kd, T, F_unbound, F_bound);
//  - hill: F = F_unbound + (F_bound - F_unbound) * c^n / (EC50^n + c^n),
//    parameters (EC50, n, F_unbound, F_bound).
// Concentrations are molar throughout.
//
// Every fit finds the global least-squares minimum over the whole range its
// bounds allow, not the one nearest a start value. The plateaus enter every
// model linearly, so for given nonlinear parameters they have a closed form
// (plateau_profile in fit/profile_search.hpp) and the sum of squares is a
// function of the nonlinear parameters alone:
//  - quadratic: one parameter, Kd; fit_subset_global (fit/robust_fit.hpp)
//    searches it, and its numbers are those of the default analysis;
//  - the two others: two parameters (log10 EC50 or log10 Kd, and n or
//    log10 T). The profile is evaluated on a coarse grid over the whole box
//    (4 points per decade of EC50, Kd and T, 12 slopes n; see MODEL_GRID_*
//    below); around each of its lowest (at most MODEL_GRID_REFINED_MINIMA)
//    local minima a fine grid, MODEL_REFINE_STEPS times denser, spans one
//    coarse step to every side; the lowest fine points of the
//    MODEL_REFINED_MINIMA best neighbourhoods each start the bounded fitter
//    (fit/curve_fit.hpp) over all four parameters, and the lowest sum of
//    squares wins. The fitter works on log10 of EC50, Kd and T (so its
//    difference steps suit every scale); its covariance is mapped back to the
//    reported parameters by the derivative of 10^u (first order).
//    Why this finds the global minimum: the coarse step in EC50 or Kd (0.25
//    decades) is below a two-fold dilution step (0.3), so every stretch
//    between two concentrations holds a grid point. A steep curve (n 5 to 10
//    rises within 0.2 to 0.4 decades) has a valley narrower than the coarse
//    step, whose coarse cells can lie above those of a wide, shallow curve
//    elsewhere; ranking the valleys only after the fine grid has resolved
//    them, with six refined, finds it (tests/fit/model_fit_test.cpp holds
//    such a case that the lowest three coarse minima miss).

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fit/hill_model.hpp"

namespace mst {

enum class SignalModel { quadratic, quadratic_fitted_target, hill };

// "quadratic", "quadratic-fitted-target", "hill".
std::string_view signal_model_name(SignalModel model);
// The model of one of those names (exactly as written there); nothing for any other text.
std::optional<SignalModel> parse_signal_model(std::string_view name);

// The fitted target concentration lies within this factor of the stated one.
inline constexpr double FITTED_TARGET_FACTOR = 20.0;
// The stated target concentrations the models can compute with (M): the
// fitted target's range, and its square in the binding model, stay finite
// and above zero. Beyond them a fit of a model that uses the target fails
// (FitError); the command line refuses them even with --force.
inline constexpr double TARGET_CONC_LOWEST = 1e-150;
inline constexpr double TARGET_CONC_HIGHEST = 1e150;

// Coarse grid of the two-parameter profile: points per decade of EC50 or Kd
// (over 1 pM to 1 M), per decade of T, and the number of slopes n (even in
// log n); the fine grid around its lowest minima is MODEL_REFINE_STEPS times
// denser.
inline constexpr int MODEL_GRID_PER_DECADE = 4;
inline constexpr int MODEL_GRID_TARGET_PER_DECADE = 4;
inline constexpr int MODEL_GRID_HILL_SLOPES = 12;
inline constexpr int MODEL_REFINE_STEPS = 3;
inline constexpr std::size_t MODEL_GRID_REFINED_MINIMA = 6;
inline constexpr std::size_t MODEL_REFINED_MINIMA = 3;

// Parameter order of ModelFit::params for each model.
// (Kd, F_unbound, F_bound); (Kd, T, F_unbound, F_bound); (EC50, n, F_unbound, F_bound).
inline constexpr std::size_t QUADRATIC_KD = 0;
inline constexpr std::size_t FITTED_TARGET_KD = 0, FITTED_TARGET_T = 1;
inline constexpr std::size_t HILL_EC50 = 0, HILL_N = 1;

// Fitted parameters of a model, plateaus included: 3 for quadratic, 4 for the others.
inline constexpr int model_parameter_count(SignalModel model) { return model == SignalModel::quadratic ? 3 : 4; }

struct ModelFit {
    SignalModel model = SignalModel::quadratic;
    // Fitted values in the order above; plateaus last.
    std::vector<double> params;
    // Standard errors from the fitter's covariance (curve_fit.hpp: scaled by
    // S / (m - k)); +inf where the covariance is not estimable.
    std::vector<double> standard_errors;
    // The covariance of params (row-major, k x k) from which the standard
    // errors come (empty where the fit gives none).
    std::vector<double> covariance;
    double sum_of_squares = 0.0;  // at params
    std::size_t n_points = 0;
    // Model evaluations of the bounded fit that gave params (its Jacobians
    // and the profile's grid not counted).
    int evaluations = 0;

    int parameter_count() const { return static_cast<int>(params.size()); }
    double f_unbound() const { return params[params.size() - 2]; }
    double f_bound() const { return params[params.size() - 1]; }
};

// The fraction bound of the 1:1 model at total ligand x, dissociation
// constant kd and target concentration `target` (molar), written into out
// (x.size() elements): the smaller root of the binding quadratic in the form
// 2x / (x + T + Kd + sqrt((x + T + Kd)^2 - 4xT)), equal to the default
// analysis's (fit/binding_model.hpp) but without its cancellation where
// x T << (x + T + Kd)^2 (Kd far above the titration and a small target),
// which there leaves rounding noise that a fitted target could fit. The model
// of quadratic-fitted-target.
void fitted_target_fraction(std::span<const double> x, double kd, double target, std::span<double> out);

// Small-sample Akaike criterion of a least-squares fit of n points with k
// fitted parameters and residual sum of squares rss:
//   AICc = n ln(rss / n) + 2k + 2k(k + 1) / (n - k - 1).
// k counts every fitted parameter of the model, plateaus included, but not
// the noise variance (the same convention for every model, so differences
// between models on the same points are what matters). NaN when
// n - k - 1 < 1 or rss is negative or NaN; -inf for an exact fit (rss 0).
double aicc(double rss, std::size_t n, int k);
double aicc(const ModelFit& fit);

// The three fits. Each throws FitError when x and y are empty or differ in
// length, or hold a non-finite value (or a negative concentration for hill),
// or when no fit succeeds; the message says which.
// The default analysis's replicate fit (fit_subset_global) at the stated target concentration.
ModelFit fit_quadratic(std::span<const double> x, std::span<const double> y, double target_conc);
// T within [stated / 20, stated * 20]; stated_target > 0.
ModelFit fit_quadratic_fitted_target(std::span<const double> x, std::span<const double> y,
                                     double stated_target);
// EC50 within [1 pM, 1 M], n within [0.2, 10].
ModelFit fit_hill(std::span<const double> x, std::span<const double> y);

// The global fit of a group's merged fraction bound (plateaus fixed at 0 and
// 1) with the two nonlinear parameters of a model that has them: params
// (Kd, T) or (EC50, n) with their standard errors, found the same way (grid
// over the whole box, the bounded fitter from its lowest valleys). Throws
// FitError for the quadratic model (one parameter: fit_global_model) and as
// the fits above.
ModelFit fit_fraction_model(SignalModel model, std::span<const double> x, std::span<const double> y,
                            double stated_target);

// A model's fraction bound at every concentration of x: quadratic and fitted
// target (first = Kd, second = the target concentration, stated or fitted),
// hill (first = EC50, second = n). Never throws.
std::vector<double> fraction_curve(SignalModel model, std::span<const double> x, double first, double second);

// All three on the same points, by the stated target concentration.
ModelFit fit_model(SignalModel model, std::span<const double> x, std::span<const double> y,
                   double stated_target);

}  // namespace mst
