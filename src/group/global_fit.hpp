#pragma once
// The global fit of a group: one Kd for the per-concentration means of the
// merged, normalised points.

#include "group/group_types.hpp"

namespace mst {

// Bounds of Kd (molar) in the global fit.
inline constexpr double GLOBAL_KD_LOWER = 1e-12;
inline constexpr double GLOBAL_KD_UPPER = 1.0;

// How the global fit looks for its Kd.
enum class GlobalFitSearch {
    // One fit from KD_START with the fitter's default cap (100 evaluations):
    // the default analysis, whose failure at the cap is documented output.
    from_start,
    // The same fit, then a search over every Kd in the bounds
    // (fit/profile_search.hpp): when the fit from the start reached its cap
    // or stopped at a sum of squares higher (by a relative 1e-6) than the
    // search's best, the fit is made again from that best Kd (with a cap of
    // 5000 if 100 do not do). restart_reason says why when the cap was
    // reached or Kd moved by more than 1 %. The non-default outlier rules use this.
    global_minimum,
};

// Fits global_binding_model to (Conc, Mean) within [1e-12, 1] with the given
// target concentration: Kd, its standard error, predictions, R^2, AIC/BIC and
// the 1.96-sigma interval. Throws FitError when the fitter fails
// (FitCapReached at the cap).
GlobalFitResult fit_global_model(const StatsTable& stats_df, double target_conc,
                                 GlobalFitSearch search = GlobalFitSearch::from_start);

// The global fit of a model with two nonlinear parameters (fitted target or
// Hill) to (Conc, Mean): its fraction-bound curve with the plateaus fixed at
// 0 and 1 (fit_fraction_model), found over the whole box of both. glob_kd
// holds Kd or EC50, `second` the target concentration or n, pcov_g their
// 2 x 2 covariance; R^2, AIC/BIC (two parameters) and the 1.96-sigma
// interval of glob_kd as for the quadratic model. Throws FitError when the
// fit fails.
GlobalFitResult fit_global_two_parameter_model(const StatsTable& stats_df, SignalModel model, double target_conc);

}  // namespace mst
