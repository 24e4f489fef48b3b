/*
 * Fits one curve to a group's mean fraction bound per concentration and derives the error,
 * goodness of fit and interval that go with it. The quadratic model has Kd as its single free
 * parameter and is fitted here, optionally checked against a search over the whole Kd range and
 * restarted from there. The models with a second nonlinear parameter are fitted elsewhere, and
 * their result is only carried over into the same structure. Both paths compute predictions at the
 * measured concentrations first, since R^2, AIC and BIC are taken from them.
 */
#include "group/global_fit.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/hill_model.hpp"
#include "fit/model_robust_fit.hpp"
#include "fit/profile_search.hpp"
#include "group/merged_statistics.hpp"
#include "text/number_text.hpp"

namespace mst {

namespace {

constexpr double CI_95_Z = 1.96;
// A restart from the search's best Kd needs a sum of squares lower than this share below the fit's.
constexpr double GLOBAL_PROFILE_GAIN = 1e-6;
// A restart that moves Kd by more than this (natural log, about 1 %) found another valley.
constexpr double GLOBAL_OTHER_VALLEY = 0.01;
// The cap of a restarted global fit that did not converge within the default one.
constexpr int GLOBAL_CONTINUED_CAP = 5000;

}  // namespace

GlobalFitResult fit_global_model(const StatsTable& stats_df, double target_conc, GlobalFitSearch search) {
    const FitModel model = [target_conc](std::span<const double> x, const Eigen::VectorXd& p,
                                         Eigen::VectorXd& out) {
        global_binding_model(x, p[0], target_conc,
                             std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
    // Each attempt shares the data, model and bounds; only the start and the evaluation cap
    // differ. An empty cap means the fitter's default.
    const auto fit_from = [&](double kd_start, std::optional<int> cap) {
        return curve_fit(model, stats_df.Conc, stats_df.Mean, Eigen::VectorXd::Constant(1, kd_start),
                         Eigen::VectorXd::Constant(1, GLOBAL_KD_LOWER),
                         Eigen::VectorXd::Constant(1, GLOBAL_KD_UPPER), cap);
    };
    // Stays empty when the first fit reaches its cap, which the code below reads as a reason to
    // restart.
    std::optional<CurveFitResult> found;
    std::string restart_reason;
    if (search == GlobalFitSearch::from_start) {
        found = fit_from(KD_START, std::nullopt);
    } else {
        try {
            // Only reaching the cap is caught here; any other failure of the fitter goes to the
            // caller.
            found = fit_from(KD_START, std::nullopt);
        } catch (const FitCapReached& e) {
            restart_reason = fmt::format("the fit from {} nM stopped: {}", fixed(KD_START * 1e9, 0), e.what());
        }
        const double best_kd =
            best_fraction_kd(stats_df.Conc, stats_df.Mean, target_conc, GLOBAL_KD_LOWER, GLOBAL_KD_UPPER);
        // The sum of squares at the search's Kd is worked out by hand so that it can be compared
        // with the one the fitter reports.
        std::vector<double> at_best(stats_df.size());
        global_binding_model(stats_df.Conc, best_kd, target_conc, at_best);
        double best_rss = 0.0;
        for (std::size_t i = 0; i < at_best.size(); ++i)
            best_rss += (stats_df.Mean[i] - at_best[i]) * (stats_df.Mean[i] - at_best[i]);
        // A lower sum always leads to a restart, but only a clear move of Kd is reported: from 20
        // to 20.1 nM the log ratio is about 0.005 and the refit is silent, from 20 to 25 nM it is
        // about 0.22 and a reason is set.
        const bool lower = found && best_rss < found->sum_of_squares * (1.0 - GLOBAL_PROFILE_GAIN);
        // Another valley, not the same one polished: worth a line in the log.
        if (lower && std::abs(std::log(best_kd / found->popt[0])) > GLOBAL_OTHER_VALLEY)
            restart_reason = fmt::format("the fit from {} nM stopped at Kd {} nM with a sum of squares of {:.6g}, "
                                         "above the {:.6g} at {} nM",
                                         fixed(KD_START * 1e9, 0), fixed(found->popt[0] * 1e9, 2),
                                         found->sum_of_squares, best_rss, fixed(best_kd * 1e9, 2));
        if (!found || lower) {
            try {
                found = fit_from(best_kd, std::nullopt);
            } catch (const FitCapReached&) {
                // Starts again from the same Kd with the larger cap; reaching that one too is not
                // caught.
                found = fit_from(best_kd, GLOBAL_CONTINUED_CAP);
            }
        }
    }
    // `found` holds a fit on each path that gets here, as a failed last attempt has already
    // thrown.
    const CurveFitResult& fit = *found;

    GlobalFitResult result;
    result.glob_kd = fit.popt[0];
    result.pcov_g = fit.pcov;
    result.kd_error = std::sqrt(fit.pcov(0, 0));
    result.y_pred = global_binding_model(stats_df.Conc, result.glob_kd, target_conc);
    result.r2 = coefficient_of_determination(stats_df.Mean, result.y_pred);
    std::tie(result.aic, result.bic) =
        calculate_aic_bic(stats_df.Mean, result.y_pred, 1, stats_df.size());
    // The interval is symmetric on the linear scale and not cut at the Kd bounds: 10 nM with an
    // error of 6 nM gives a lower end of -1.76 nM.
    result.ci_95_lower = result.glob_kd - CI_95_Z * result.kd_error;
    result.ci_95_upper = result.glob_kd + CI_95_Z * result.kd_error;
    // An empty text tells the caller that there is nothing to note in the log.
    result.restart_reason = std::move(restart_reason);
    return result;
}

GlobalFitResult fit_global_two_parameter_model(const StatsTable& stats_df, SignalModel model, double target_conc) {
    const ModelFit fit = fit_fraction_model(model, stats_df.Conc, stats_df.Mean, target_conc);
    GlobalFitResult result;
    result.model = model;
    result.glob_kd = fit.params[0];
    result.kd_error = fit.standard_errors[0];
    result.second = fit.params[1];
    result.second_error = fit.standard_errors[1];
    result.pcov_g = Eigen::MatrixXd(2, 2);
    // The covariance comes as a flat array in row order, so element (1, 0) is read from index 2.
    for (Eigen::Index i = 0; i < 2; ++i)
        for (Eigen::Index j = 0; j < 2; ++j) result.pcov_g(i, j) = fit.covariance[static_cast<std::size_t>(2 * i + j)];
    result.y_pred = fraction_curve(model, stats_df.Conc, result.glob_kd, result.second);
    result.r2 = coefficient_of_determination(stats_df.Mean, result.y_pred);
    // Two parameters are counted here against one for the quadratic model, so the criteria charge
    // for the extra freedom.
    std::tie(result.aic, result.bic) = calculate_aic_bic(stats_df.Mean, result.y_pred, 2, stats_df.size());
    result.ci_95_lower = result.glob_kd - CI_95_Z * result.kd_error;
    result.ci_95_upper = result.glob_kd + CI_95_Z * result.kd_error;
    return result;
}

}  // namespace mst
