/*
 * Fits one replicate with a chosen signal model while deciding which points to leave out.
 * find_best_model_fit picks the path: an exhaustive search over dropped subsets, a loop that drops
 * one point per refit, or a single fit of everything. The first two keep a mask over the original
 * indices, copy the kept points into compact arrays with gather, and fit those through try_fit, so
 * a position in the compact arrays is not an original index. model_signal evaluates the fitted
 * curve, which the drop loop needs for its residuals and its Jacobian.
 */
#include "fit/model_robust_fit.hpp"

#include <cmath>
#include <limits>

#include <Eigen/Dense>

#include "base/interrupt.hpp"
#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/hill_model.hpp"

namespace mst {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Penalty per dropped point of the penalty rule's score.
constexpr double DROP_PENALTY = 0.05;

// Turns a FitError into an empty result, so one subset that cannot be fitted is skipped instead of
// ending the whole search. Exceptions that are not a FitError still reach the caller.
std::optional<ModelFit> try_fit(SignalModel model, std::span<const double> x, std::span<const double> y,
                                double stated_target) {
    try {
        return fit_model(model, x, y, stated_target);
    } catch (const FitError&) {
        return std::nullopt;
    }
}

// Divides by the number of points, not the degrees of freedom, so the parameter count has no
// influence on the score.
double rmse_of(const ModelFit& fit) {
    return std::sqrt(fit.sum_of_squares / static_cast<double>(fit.n_points));
}

// The mask must have an entry for each x. The output vectors are cleared first, which lets the
// caller reuse their storage from one subset to the next.
void gather(std::span<const double> x, std::span<const double> y, const std::vector<bool>& mask,
            std::vector<double>& xs, std::vector<double>& ys) {
    xs.clear();
    ys.clear();
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!mask[i]) continue;
        xs.push_back(x[i]);
        ys.push_back(y[i]);
    }
}

std::optional<ModelRobustFit> penalised(SignalModel model, std::span<const double> x, std::span<const double> y,
                                        const RobustFitSettings& settings) {
    const std::size_t n = x.size();
    std::optional<ModelRobustFit> best;
    std::vector<double> xs, ys;
    std::vector<std::size_t> dropped;
    // k = 0 comes first, so the full set is always a candidate, and k < n leaves at least one
    // point: with n = 3 and max_outliers = 5, k runs from 0 to 2.
    for (int k = 0; k <= settings.max_outliers && static_cast<std::size_t>(k) < n; ++k) {
        // Every k-combination of dropped indices, in lexicographic order.
        dropped.resize(static_cast<std::size_t>(k));
        for (int i = 0; i < k; ++i) dropped[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i);
        while (true) {
            // A four-parameter fit of a long replicate takes milliseconds: an
            // interrupt is heard between two of them, not after the search.
            throw_if_interrupted();
            std::vector<bool> mask(n, true);
            for (std::size_t d : dropped) mask[d] = false;
            gather(x, y, mask, xs, ys);
            if (std::optional<ModelFit> fit = try_fit(model, xs, ys, settings.target_conc)) {
                // An RMSE of 2.0 after two drops scores 2.0 * 1.10 = 2.2, so it wins over the full
                // set only if that fit's RMSE is above 2.2.
                const double score = rmse_of(*fit) * (1.0 + DROP_PENALTY * k);
                // The score has to be computed before this line because the fit is moved out here.
                // The strict comparison keeps the earlier subset on a tie, hence the one with
                // fewer drops.
                if (!best || score < best->score) best = ModelRobustFit{std::move(*fit), std::move(mask), score};
            }
            // Next combination.
            int i = k - 1;
            while (i >= 0 && dropped[static_cast<std::size_t>(i)] == n - static_cast<std::size_t>(k - i)) --i;
            // No index can advance, so this k is exhausted. For k = 0 that holds at once, after
            // the single fit of all points.
            if (i < 0) break;
            // Advance the rightmost index that is below its ceiling, then pack the later ones
            // directly behind it. With n = 5 and k = 3, {0, 3, 4} has its last two at their
            // ceilings, so it becomes {1, 2, 3}.
            ++dropped[static_cast<std::size_t>(i)];
            for (int j = i + 1; j < k; ++j)
                dropped[static_cast<std::size_t>(j)] = dropped[static_cast<std::size_t>(j - 1)] + 1;
        }
    }
    return best;
}

// Central-difference Jacobian of the model's signal at params (relative step
// 1e-6, absolute 1e-6 at zero).
Eigen::MatrixXd signal_jacobian(SignalModel model, std::span<const double> x, const std::vector<double>& params,
                                double stated_target) {
    const Eigen::Index m = static_cast<Eigen::Index>(x.size());
    const Eigen::Index k = static_cast<Eigen::Index>(params.size());
    Eigen::MatrixXd jac(m, k);
    std::vector<double> p = params, up(x.size()), down(x.size());
    for (Eigen::Index j = 0; j < k; ++j) {
        // Scaling the step matters for small parameters: 2e-8 gets a step of 2e-14, whereas a flat
        // 1e-6 would push the lower evaluation below zero.
        const double h = params[static_cast<std::size_t>(j)] == 0.0
                             ? 1e-6
                             : 1e-6 * std::abs(params[static_cast<std::size_t>(j)]);
        p[static_cast<std::size_t>(j)] = params[static_cast<std::size_t>(j)] + h;
        model_signal(model, x, p, stated_target, up);
        p[static_cast<std::size_t>(j)] = params[static_cast<std::size_t>(j)] - h;
        model_signal(model, x, p, stated_target, down);
        // Restore the exact value, so the next column differs from params in one parameter only.
        p[static_cast<std::size_t>(j)] = params[static_cast<std::size_t>(j)];
        for (Eigen::Index i = 0; i < m; ++i)
            jac(i, j) = (up[static_cast<std::size_t>(i)] - down[static_cast<std::size_t>(i)]) / (2.0 * h);
    }
    return jac;
}

std::optional<ModelRobustFit> studentized(SignalModel model, std::span<const double> x, std::span<const double> y,
                                          const RobustFitSettings& settings) {
    const std::size_t n = x.size();
    std::vector<bool> mask(n, true);
    std::vector<double> xs, ys;
    gather(x, y, mask, xs, ys);
    std::optional<ModelFit> fit = try_fit(model, xs, ys, settings.target_conc);
    // Only a failure of this first fit gives no result; from here on there is always a fit to fall
    // back on.
    if (!fit) return std::nullopt;
    for (int drop = 0; drop < settings.max_outliers; ++drop) {
        throw_if_interrupted();
        const int p = fit->parameter_count();
        const double critical = bonferroni_t_critical(xs.size(), p);
        if (std::isnan(critical)) break;
        std::vector<double> predicted(xs.size()), residuals(xs.size());
        model_signal(model, xs, fit->params, settings.target_conc, predicted);
        for (std::size_t i = 0; i < xs.size(); ++i) residuals[i] = ys[i] - predicted[i];
        // Both the Jacobian and the residuals are taken over xs, so row i and residual i belong to
        // the same kept point.
        const std::vector<double> leverages =
            hat_diagonal(signal_jacobian(model, xs, fit->params, settings.target_conc));
        const std::vector<double> t = externally_studentized_residuals(residuals, leverages, p);
        // t.size() marks that nothing was found. Starting worst_t at -1 lets even a zero residual
        // qualify, while NaN entries are passed over.
        std::size_t worst = t.size();
        double worst_t = -1.0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!std::isnan(t[i]) && std::abs(t[i]) > worst_t) {
                worst_t = std::abs(t[i]);
                worst = i;
            }
        }
        if (worst == t.size() || !(worst_t > critical)) break;
        // The worst kept point's index among all points.
        std::size_t seen = 0, index = 0;
        // worst counts kept points only. With mask {1, 0, 1, 1} and worst = 1, the skipped entry
        // is not counted and index becomes 2.
        for (std::size_t i = 0; i < n; ++i) {
            if (!mask[i]) continue;
            if (seen++ == worst) {
                index = i;
                break;
            }
        }
        // Work on a copy: if the refit fails, mask, xs, ys and fit still describe the previous
        // state together.
        std::vector<bool> trial = mask;
        trial[index] = false;
        std::vector<double> tx, ty;
        gather(x, y, trial, tx, ty);
        std::optional<ModelFit> refit = try_fit(model, tx, ty, settings.target_conc);
        if (!refit) break;
        // These four must be replaced together, since the next round and the returned result
        // assume that they describe the same subset.
        mask = std::move(trial);
        xs = std::move(tx);
        ys = std::move(ty);
        fit = std::move(refit);
    }
    const double score = rmse_of(*fit);
    return ModelRobustFit{std::move(*fit), std::move(mask), score};
}

}  // namespace

void model_signal(SignalModel model, std::span<const double> x, std::span<const double> params,
                  double stated_target, std::span<double> out) {
    switch (model) {
        case SignalModel::quadratic:
            mst_binding_model_constrained(x, params[0], params[1], params[2], stated_target, out);
            return;
        case SignalModel::quadratic_fitted_target:
            fitted_target_fraction(x, params[0], params[1], out);
            // The fraction is already in out and is mapped in place onto the plateaus: with
            // params[2] = 800 and params[3] = 900, a fraction of 0.25 becomes 825.
            for (double& v : out) v = params[2] + (params[3] - params[2]) * v;
            return;
        case SignalModel::hill:
            hill_fraction(x, params[0], params[1], out);
            for (double& v : out) v = params[2] + (params[3] - params[2]) * v;
            return;
    }
}

std::optional<ModelRobustFit> find_best_model_fit(SignalModel model, std::span<const double> x,
                                                  std::span<const double> y, const RobustFitSettings& settings) {
    // Rejected before the dispatch, so the paths below can rely on having at least one point.
    if (x.empty()) throw FitError("the replicate has no points to fit");
    switch (settings.rule) {
        case OutlierRule::penalty: return penalised(model, x, y, settings);
        case OutlierRule::studentized: return studentized(model, x, y, settings);
        case OutlierRule::none: break;
    }
    const std::vector<bool> mask(x.size(), true);
    std::optional<ModelFit> fit = try_fit(model, x, y, settings.target_conc);
    if (!fit) return std::nullopt;
    const double score = rmse_of(*fit);
    return ModelRobustFit{std::move(*fit), mask, score};
}

}  // namespace mst
