#pragma once
// The replicate fit of any signal model (fit/model_fit.hpp) under the outlier
// rules of fit/robust_fit.hpp:
//  - penalty: every subset that drops at most max_outliers points is fitted
//    by the model's global fit; each scores RMSE * (1 + 0.05 * dropped) and
//    the lowest score wins (ties: the earliest subset, in the order of
//    find_penalised_fit);
//  - none: one fit of all points;
//  - studentized: fit all points, then drop the point whose externally
//    studentized residual is largest in magnitude while it exceeds the
//    Bonferroni-corrected t quantile (bonferroni_t_critical with the model's
//    parameter count), refitting after each drop, at most max_outliers times.
// Between two fits of a search an interrupt (SIGINT, SIGTERM, SIGHUP) ends it
// with RunInterrupted (base/interrupt.hpp), as find_best_robust_fit does.
// The quadratic model's default analysis keeps using find_best_robust_fit,
// whose numbers are documented output; this is the path of the other models.

#include <optional>
#include <span>
#include <vector>

#include "fit/model_fit.hpp"
#include "fit/robust_fit.hpp"

namespace mst {

struct ModelRobustFit {
    ModelFit fit;            // the kept subset's fit
    std::vector<bool> mask;  // true = point kept
    // penalty: the winning penalised score; none, studentized: the RMSE of the kept fit.
    double score = 0.0;
};

// The model's signal at every concentration of x for its parameters (in
// ModelFit's order), written into out (x.size() elements).
void model_signal(SignalModel model, std::span<const double> x, std::span<const double> params,
                  double stated_target, std::span<double> out);

// The replicate fit of `model` under settings.rule. Nothing when no subset
// could be fitted; throws FitError on an empty input.
std::optional<ModelRobustFit> find_best_model_fit(SignalModel model, std::span<const double> x,
                                                  std::span<const double> y, const RobustFitSettings& settings);

}  // namespace mst
