/*
 * Fits the three-parameter binding curve to one replicate and decides which points to leave out.
 * The chosen outlier rule leads to one fit of all points, a search over subsets, or a loop that
 * tests the current fit, drops its worst point and refits. That test runs as a chain: numerical
 * Jacobian, leverages, studentized residuals, then a critical value for the current number of
 * points. A failed fit travels as a result without parameters and with an infinite RMSE, while an
 * empty input is thrown. Nothing is kept between calls.
 */
#include "fit/robust_fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/binding_model.hpp"
#include "base/interrupt.hpp"
#include "fit/curve_fit.hpp"
#include "fit/profile_search.hpp"
#include "stats/distributions.hpp"

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Evaluation cap of one subset fit.
constexpr int kSubsetEvaluationCap = 5000;
// Score penalty per dropped point (multiplicative: 1 + 0.05 k).
constexpr double kPenaltyPerDroppedPoint = 0.05;
// The profile's fit replaces the fit from the usual start only when its sum of
// squares is lower by more than this share: where both found the same minimum
// (to the fitter's tolerance) the usual fit's numbers stand.
constexpr double kProfileGain = 1e-6;

// The NaN check must come before the sort, because NaN breaks the ordering std::sort relies on.
// The input must not be empty, or the even branch would read before the first element. For 1, 2,
// 4, 8 the result is (2 + 4) / 2 = 3.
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

// The target concentration is captured by value, so the returned function stays valid after this
// call. The predictions go straight into the storage of `out`, whose size sets the length of the
// span.
FitModel signal_model(double target_conc) {
    return [target_conc](std::span<const double> x, const Eigen::VectorXd& p, Eigen::VectorXd& out) {
        mst_binding_model_constrained(x, p[0], p[1], p[2], target_conc,
                                      std::span<double>(out.data(), static_cast<std::size_t>(out.size())));
    };
}

}  // namespace

// For x = 1, 2, 3, 4 and y = 10, 9, 3, 2 the median is 2.5 and the side means are 9.5 and 2.5, so
// the signal falls and the start is (KD_START, 10, 2). Points exactly at the median count for
// neither side.
ReplicateParams fit_start_vector(std::span<const double> x, std::span<const double> y) {
    // Must come first: on an empty range minmax_element returns the end, which may not be
    // dereferenced below.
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
        // Only Kd is bounded; the plateaus may take any sign and size, so raw and normalised
        // signals both fit.
        const Eigen::VectorXd lower = Eigen::Vector3d(REPLICATE_KD_LOWER, -kInf, -kInf);
        const Eigen::VectorXd upper = Eigen::Vector3d(REPLICATE_KD_UPPER, kInf, kInf);
        const CurveFitResult fit =
            curve_fit(signal_model(target_conc), x, y, Eigen::Vector3d(start[0], start[1], start[2]), lower,
                      upper, kSubsetEvaluationCap);
        const ReplicateParams popt{fit.popt[0], fit.popt[1], fit.popt[2]};
        // The fitter's S(popt) is the residual sum of squares of this model
        // at popt, summed in point order: no second evaluation needed.
        const double rmse = std::sqrt(fit.sum_of_squares / static_cast<double>(x.size()));
        return {popt, rmse, fit};
    } catch (const std::exception&) {
        // The search has to go on past a subset that cannot be fitted, so the error becomes a
        // value that callers recognise by the missing popt.
        return {std::nullopt, kInf, {}};
    }
}

SubsetFit fit_subset_global(std::span<const double> x, std::span<const double> y, double target_conc) {
    SubsetFit usual = fit_subset(x, y, target_conc);  // throws on an empty input
    SubsetFit profiled{std::nullopt, kInf, {}};
    try {
        // Supplies the plateaus along with Kd, so this start does not depend on the direction
        // guess in fit_start_vector.
        const PlateauProfile best =
            best_signal_profile(x, y, target_conc, REPLICATE_KD_LOWER, REPLICATE_KD_UPPER);
        const Eigen::VectorXd lower = Eigen::Vector3d(REPLICATE_KD_LOWER, -kInf, -kInf);
        const Eigen::VectorXd upper = Eigen::Vector3d(REPLICATE_KD_UPPER, kInf, kInf);
        const CurveFitResult fit =
            curve_fit(signal_model(target_conc), x, y, Eigen::Vector3d(best.kd, best.f_unbound, best.f_bound),
                      lower, upper, kSubsetEvaluationCap);
        // Assigned only once the fit has returned, so an exception from the search or the fitter
        // leaves `profiled` without parameters and the usual fit is returned.
        profiled = {ReplicateParams{fit.popt[0], fit.popt[1], fit.popt[2]},
                    std::sqrt(fit.sum_of_squares / static_cast<double>(x.size())), fit};
    } catch (const std::exception&) {
        // Nothing finite to start from (a non-finite point), or the polish failed.
    }
    if (!profiled.popt) return usual;
    // With a usual sum of squares of 4.0 the profile's must be below 3.999996 to win. The negated
    // comparison also keeps the usual fit when either sum is NaN. If the usual fit failed, the
    // profile's is taken without comparison.
    if (usual.popt && !(profiled.fit.sum_of_squares < usual.fit.sum_of_squares * (1.0 - kProfileGain)))
        return usual;
    return profiled;
}

RobustFit find_best_robust_fit(std::span<const double> x, std::span<const double> y,
                               const RobustFitSettings& settings) {
    // The penalty rule leaves the switch and reaches the call below it, which also gives every
    // path a return value.
    switch (settings.rule) {
        case OutlierRule::none: {
            SubsetFit fit = fit_subset_global(x, y, settings.target_conc);
            return {fit.popt, std::vector<bool>(x.size(), true), fit.rmse, std::move(fit.fit)};
        }
        case OutlierRule::studentized:
            return find_studentized_fit(x, y, settings.target_conc, settings.max_outliers);
        case OutlierRule::penalty: break;
    }
    return find_penalised_fit(x, y, settings.target_conc, settings.max_outliers);
}

RobustFit find_penalised_fit(std::span<const double> x, std::span<const double> y,
                             double target_conc, int max_outliers) {
    const std::size_t n = x.size();
    // The infinite starting score lets any finite score win, and a NaN score can never replace it
    // because the comparison below is then false.
    RobustFit best{std::nullopt, std::vector<bool>(n, true), kInf};
    std::vector<double> sub_x, sub_y;
    sub_x.reserve(n);
    sub_y.reserve(n);
    std::vector<std::size_t> dropped;
    for (int k = 0; k <= max_outliers; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (kk > n) break;  // no combination of k distinct indices exists
        // First combination in lexicographic order: 0, 1, ..., k-1.
        dropped.resize(kk);
        for (std::size_t i = 0; i < kk; ++i) dropped[i] = i;
        // Dropping points has to pay for itself: with two dropped the factor is 1.10, so against a
        // full fit of RMSE 1.0 the subset needs an RMSE below about 0.909.
        const double penalty = 1.0 + k * kPenaltyPerDroppedPoint;
        while (true) {
            throw_if_interrupted();
            // Built anew for each combination, since a winning mask is moved into `best`.
            std::vector<bool> mask(n, true);
            for (std::size_t i : dropped) mask[i] = false;
            sub_x.clear();
            sub_y.clear();
            for (std::size_t i = 0; i < n; ++i) {
                if (!mask[i]) continue;
                sub_x.push_back(x[i]);
                sub_y.push_back(y[i]);
            }
            SubsetFit fit = fit_subset(sub_x, sub_y, target_conc);
            if (fit.popt) {
                const double score = fit.rmse * penalty;
                if (score < best.best_rmse) {
                    best.best_rmse = score;
                    best.best_popt = fit.popt;
                    best.best_mask = std::move(mask);
                    best.best_fit = std::move(fit.fit);
                }
            }
            // Next combination: advance the rightmost index that can still move.
            std::size_t i = kk;
            while (i > 0 && dropped[i - 1] == n - kk + (i - 1)) --i;
            // No index can move, so this k is done. With k = 0 this holds at once, and the fit of
            // all points is made exactly once.
            if (i == 0) break;
            // With n = 5, k = 3 and 0, 3, 4 dropped, the 4 and the 3 are already at their last
            // places, so the 0 becomes 1 and the indices after it restart right behind it: 1, 2,
            // 3.
            ++dropped[i - 1];
            for (std::size_t j = i; j < kk; ++j) dropped[j] = dropped[j - 1] + 1;
        }
    }
    return best;
}

std::vector<double> hat_diagonal(const Eigen::MatrixXd& jacobian) {
    const Eigen::Index m = jacobian.rows();
    const Eigen::Index k = jacobian.cols();
    std::vector<double> h(static_cast<std::size_t>(m), kNan);
    // NaN leverages give NaN studentized residuals, which the studentized search skips; with no
    // candidate left it stops and keeps its current fit.
    if (!jacobian.allFinite()) return h;
    Eigen::MatrixXd scaled = jacobian;
    for (Eigen::Index j = 0; j < k; ++j) {
        const double length = scaled.col(j).norm();
        // The Kd column is a change per molar and can be many orders of magnitude larger than the
        // plateau columns; unscaled, it could push their singular values under the cut. A zero
        // column stays as it is to avoid 0 / 0.
        if (length > 0.0) scaled.col(j) /= length;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled, Eigen::ComputeThinU);
    const Eigen::VectorXd& s = svd.singularValues();
    const double cut =
        s.size() > 0 ? std::numeric_limits<double>::epsilon() * static_cast<double>(std::max(m, k)) * s[0] : 0.0;
    for (Eigen::Index i = 0; i < m; ++i) {
        double sum = 0.0;
        for (Eigen::Index j = 0; j < s.size(); ++j) {
            // An all-zero matrix has a cut of 0 and singular values of 0, so nothing is summed and
            // its leverages are 0.
            if (!(s[j] > cut)) continue;
            // The columns of U are orthonormal, so the squares along row i add up to the diagonal
            // element of U U^T, with no need to form that matrix or invert J^T J.
            sum += svd.matrixU()(i, j) * svd.matrixU()(i, j);
        }
        h[static_cast<std::size_t>(i)] = sum;
    }
    return h;
}

std::vector<double> externally_studentized_residuals(std::span<const double> residuals,
                                                     std::span<const double> leverages,
                                                     int n_params) {
    const std::size_t n = residuals.size();
    std::vector<double> t(n, kNan);
    // One degree of freedom goes to the point left out: 10 points and 3 parameters leave 6, and 5
    // points are the fewest that give a result.
    const double dof = static_cast<double>(n) - n_params - 1.0;
    if (dof < 1.0) return t;
    double ssr = 0.0;
    for (double r : residuals) ssr += r * r;
    for (std::size_t i = 0; i < n; ++i) {
        const double room = 1.0 - leverages[i];
        // At leverage 1 the curve is forced through the point, so its residual says nothing. The
        // negated test also skips a NaN leverage.
        if (!(room > 0.0)) continue;
        const double r = residuals[i];
        // Gives the sum of squares without point i from the full fit, so no refit per point is
        // needed. With ssr = 10, r = 2, a leverage of 0.5 and 2 degrees of freedom, 10 - 4 / 0.5 =
        // 2 remains, s is 1 and t is 2 / sqrt(0.5), about 2.83.
        const double deleted_ssr = std::max(ssr - r * r / room, 0.0);
        const double s_deleted = std::sqrt(deleted_ssr / dof);
        t[i] = r / (s_deleted * std::sqrt(room));  // 0 / 0 stays NaN, r / 0 is +-inf
    }
    return t;
}

double bonferroni_t_critical(std::size_t n, int n_params, double alpha) {
    const double dof = static_cast<double>(n) - n_params - 1.0;
    if (n == 0 || dof < 1.0) return kNan;
    // The level is split over both tails and all n points: for n = 10 and alpha = 0.05 each upper
    // tail gets 0.0025.
    return student_t_isf(alpha / (2.0 * static_cast<double>(n)), dof);
}

Eigen::MatrixXd replicate_model_jacobian(std::span<const double> x, const ReplicateParams& params,
                                         double target_conc) {
    const std::size_t m = x.size();
    Eigen::MatrixXd jac(static_cast<Eigen::Index>(m), 3);
    std::vector<double> up(m), down(m);
    for (int j = 0; j < 3; ++j) {
        // A relative step suits parameters of very different size: a Kd of 2e-8 moves by 2e-14, so
        // it also stays positive on the minus side.
        const double h = params[j] == 0.0 ? 1e-6 : 1e-6 * std::abs(params[j]);
        ReplicateParams plus = params, minus = params;
        plus[j] += h;
        minus[j] -= h;
        mst_binding_model_constrained(x, plus[0], plus[1], plus[2], target_conc, up);
        mst_binding_model_constrained(x, minus[0], minus[1], minus[2], target_conc, down);
        // The distance between the two rounded values is used instead of 2h, so rounding in the
        // addition does not bias the slope.
        const double width = plus[j] - minus[j];
        for (std::size_t i = 0; i < m; ++i) jac(static_cast<Eigen::Index>(i), j) = (up[i] - down[i]) / width;
    }
    return jac;
}

RobustFit find_studentized_fit(std::span<const double> x, std::span<const double> y,
                               double target_conc, int max_outliers) {
    const std::size_t n = x.size();
    RobustFit kept{std::nullopt, std::vector<bool>(n, true), kInf};
    SubsetFit fit = fit_subset_global(x, y, target_conc);
    if (!fit.popt) return kept;

    std::vector<double> sub_x(x.begin(), x.end()), sub_y(y.begin(), y.end());
    std::vector<std::size_t> index(n);  // position in x of each point of the current fit
    for (std::size_t i = 0; i < n; ++i) index[i] = i;
    for (int dropped = 0; dropped < max_outliers; ++dropped) {
        throw_if_interrupted();
        const std::size_t m = sub_x.size();
        // Recomputed in each round because the number of points shrinks. At 4 points no degree of
        // freedom is left, the value is NaN and the loop ends.
        const double critical = bonferroni_t_critical(m, REPLICATE_PARAMETER_COUNT);
        if (std::isnan(critical)) break;
        const auto [kd, f_unbound, f_bound] = *fit.popt;
        std::vector<double> residuals(m);
        // `residuals` holds the model's predictions first and is turned into observed minus
        // predicted by the next loop.
        mst_binding_model_constrained(sub_x, kd, f_unbound, f_bound, target_conc, residuals);
        for (std::size_t i = 0; i < m; ++i) residuals[i] = sub_y[i] - residuals[i];
        const std::vector<double> t = externally_studentized_residuals(
            residuals, hat_diagonal(replicate_model_jacobian(sub_x, *fit.popt, target_conc)),
            REPLICATE_PARAMETER_COUNT);
        std::optional<std::size_t> worst;
        for (std::size_t i = 0; i < m; ++i) {
            if (std::isnan(t[i])) continue;
            // The strict comparison keeps the first of equal residuals. Infinite values take part
            // and exceed any finite critical value.
            if (!worst || std::abs(t[i]) > std::abs(t[*worst])) worst = i;
        }
        if (!worst || !(std::abs(t[*worst]) > critical)) break;

        // The drop is made on copies, so a failed refit leaves the points, the mask and the
        // current fit matching each other.
        std::vector<double> next_x = sub_x, next_y = sub_y;
        next_x.erase(next_x.begin() + static_cast<std::ptrdiff_t>(*worst));
        next_y.erase(next_y.begin() + static_cast<std::ptrdiff_t>(*worst));
        SubsetFit refit = fit_subset_global(next_x, next_y, target_conc);
        if (!refit.popt) break;
        // The mask refers to the original points, so the position is translated before `index` is
        // shortened: once point 2 of 0..4 is gone, `index` is 0, 1, 3, 4 and position 2 means
        // point 3.
        kept.best_mask[index[*worst]] = false;
        index.erase(index.begin() + static_cast<std::ptrdiff_t>(*worst));
        sub_x = std::move(next_x);
        sub_y = std::move(next_y);
        fit = std::move(refit);
    }
    kept.best_popt = fit.popt;
    kept.best_rmse = fit.rmse;
    kept.best_fit = std::move(fit.fit);
    return kept;
}

}  // namespace mst
