#include "fit/robust_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/binding_model.hpp"
#include "base/interrupt.hpp"
#include "base/settings.hpp"
#include "fit/curve_fit.hpp"

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Evaluation cap of one subset fit.
constexpr int kSubsetEvaluationCap = 5000;
// Score penalty per dropped point (multiplicative: 1 + 0.05 k).
constexpr double kPenaltyPerDroppedPoint = 0.05;

double median_of(std::span<const double> v) {
    if (std::any_of(v.begin(), v.end(), [](double a) { return std::isnan(a); })) return kNan;
    std::vector<double> sorted(v.begin(), v.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t mid = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[mid];
    return (sorted[mid - 1] + sorted[mid]) / 2.0;
}

// Mean of the y whose x lies strictly below (or above) `pivot`; NaN when none does.
template <typename Side>
double side_mean(std::span<const double> x, std::span<const double> y, Side on_side) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (on_side(x[i])) {
            sum += y[i];
            ++count;
        }
    }
    return count == 0 ? kNan : sum / static_cast<double>(count);
}

FitModel signal_model(double target_conc) {
    return [target_conc](std::span<const double> x, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        mst_binding_model_constrained(x, p[0], p[1], p[2], target_conc,
                                      std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
}

}  // namespace

ReplicateParams fit_start_vector(std::span<const double> x, std::span<const double> y) {
    if (y.empty())
        throw FitError("cannot take the minimum of an empty subset (no points left to fit)");
    const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
    const double median = median_of(x);
    const double low_side = side_mean(x, y, [median](double a) { return a < median; });
    const double high_side = side_mean(x, y, [median](double a) { return a > median; });
    const bool falls = low_side > high_side;  // false when either is NaN
    return {KD_START, falls ? *hi : *lo, falls ? *lo : *hi};
}

SubsetFit fit_subset(std::span<const double> x, std::span<const double> y, double target_conc) {
    // Outside the guard: an empty subset is the caller's failure, not this subset's.
    const ReplicateParams start = fit_start_vector(x, y);
    try {
        const Eigen::VectorXd lower = Eigen::Vector3d(1e-12, -kInf, -kInf);
        const Eigen::VectorXd upper = Eigen::Vector3d(1.0, kInf, kInf);
        const CurveFitResult fit =
            curve_fit(signal_model(target_conc), x, y, Eigen::Vector3d(start[0], start[1], start[2]), lower,
                      upper, kSubsetEvaluationCap);
        const ReplicateParams popt{fit.popt[0], fit.popt[1], fit.popt[2]};
        // The fitter's S(popt) is the residual sum of squares of this model
        // at popt, summed in point order: no second evaluation needed.
        return {popt, std::sqrt(fit.sum_of_squares / static_cast<double>(x.size()))};
    } catch (const std::exception&) {
        return {std::nullopt, kInf};
    }
}

RobustFit find_best_robust_fit(std::span<const double> x, std::span<const double> y,
                               const RobustFitSettings& settings) {
    const std::size_t n = x.size();
    RobustFit best{std::nullopt, std::vector<bool>(n, true), kInf};
    std::vector<double> sub_x, sub_y;
    sub_x.reserve(n);
    sub_y.reserve(n);
    std::vector<std::size_t> dropped;
    for (int k = 0; k <= settings.max_outliers; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (kk > n) break;  // no combination of k distinct indices exists
        // First combination in lexicographic order: 0, 1, ..., k-1.
        dropped.resize(kk);
        for (std::size_t i = 0; i < kk; ++i) dropped[i] = i;
        const double penalty = 1.0 + k * kPenaltyPerDroppedPoint;
        while (true) {
            throw_if_interrupted();
            std::vector<bool> mask(n, true);
            for (std::size_t i : dropped) mask[i] = false;
            sub_x.clear();
            sub_y.clear();
            for (std::size_t i = 0; i < n; ++i) {
                if (!mask[i]) continue;
                sub_x.push_back(x[i]);
                sub_y.push_back(y[i]);
            }
            const SubsetFit fit = fit_subset(sub_x, sub_y, settings.target_conc);
            if (fit.popt) {
                const double score = fit.rmse * penalty;
                if (score < best.best_rmse) {
                    best.best_rmse = score;
                    best.best_popt = fit.popt;
                    best.best_mask = std::move(mask);
                }
            }
            // Next combination: advance the rightmost index that can still move.
            std::size_t i = kk;
            while (i > 0 && dropped[i - 1] == n - kk + (i - 1)) --i;
            if (i == 0) break;
            ++dropped[i - 1];
            for (std::size_t j = i; j < kk; ++j) dropped[j] = dropped[j - 1] + 1;
        }
    }
    return best;
}

}  // namespace mst
