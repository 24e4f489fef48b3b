#pragma once
// Robust replicate fit with the signal form of the binding model, under one
// of three outlier rules:
//  - penalty (the default): every subset that drops at most `max_outliers`
//    points is fitted; each fit scores RMSE * (1 + 0.05 * dropped) and the
//    lowest score wins (ties: earliest subset);
//  - none: one fit of all points;
//  - studentized: fit all points, then drop the point whose externally
//    studentized residual is largest in magnitude, but only while it exceeds
//    the two-sided Student t quantile at alpha = 0.05 / n (Bonferroni over
//    the n points of that fit) with n - p - 1 degrees of freedom (p = 3),
//    refitting after each drop, at most `max_outliers` times.
// The penalty rule fits every subset from the start vector below and keeps
// what the fitter finds there. The other two rules fit with
// fit_subset_global, which finds the global least-squares minimum over every
// Kd the fit allows (fit/profile_search.hpp): a titration reaching far above
// its Kd can hold a second, shallower valley of the sum of squares (a small
// amplitude at a Kd beyond the top concentration) where a fit from 20 nM
// may stop.
// The penalty and studentized searches end with RunInterrupted
// (base/interrupt.hpp) between two fits once an interrupt has come.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Dense>

#include "fit/curve_fit.hpp"
#include "fit/outlier_rule.hpp"

namespace mst {

// What the replicate fit reads of the analysis settings.
struct RobustFitSettings {
    double target_conc;  // molar, > 0
    int max_outliers;    // most points dropped from one replicate
    OutlierRule rule = OutlierRule::penalty;
};

// Bounds of Kd (molar) in every replicate fit.
inline constexpr double REPLICATE_KD_LOWER = 1e-12;
inline constexpr double REPLICATE_KD_UPPER = 1.0;

// Parameters of the replicate model.
inline constexpr int REPLICATE_PARAMETER_COUNT = 3;
// Family-wise level of the studentized rule's test of one fit.
inline constexpr double STUDENTIZED_ALPHA = 0.05;

// (kd, f_unbound, f_bound)
using ReplicateParams = std::array<double, 3>;

struct SubsetFit {
    std::optional<ReplicateParams> popt;  // nothing when the fit failed
    double rmse;                          // +inf when popt is nothing
    CurveFitResult fit{};                 // the fitter's result (covariance, counts); empty on failure
};

struct RobustFit {
    std::optional<ReplicateParams> best_popt;
    std::vector<bool> best_mask;  // true = point included
    // penalty: the winning penalised score; none, studentized: the RMSE of the kept fit.
    double best_rmse;
    CurveFitResult best_fit{};  // the fitter's result for the kept subset; empty when none
};

// Start vector of a subset fit: (2e-08, y_min, y_max) when the signal rises,
// (2e-08, y_max, y_min) when it falls, i.e. when the mean y of the points
// strictly below the median x exceeds that of the points strictly above it
// (a side without points has a NaN mean and counts as rising). Throws
// FitError on an empty input: an empty subset has no minimum.
ReplicateParams fit_start_vector(std::span<const double> x, std::span<const double> y);

// One bounded fit of the signal model to the given points: start from
// fit_start_vector, bounds (1e-12, -inf, -inf) .. (1, +inf, +inf), at most 5000
// iteration evaluations; rmse = sqrt(sum of squared residuals / m). Any failure
// of the fit gives (nothing, +inf). The start vector is derived before that
// guard, so an empty input throws (deliberately not caught here).
SubsetFit fit_subset(std::span<const double> x, std::span<const double> y, double target_conc);

// The global least-squares fit of the signal model to the given points: the
// profile search over Kd (fit/profile_search.hpp) gives a start that the
// bounded fitter polishes (same bounds and cap as fit_subset); fit_subset's
// own fit is made too, and the profile's replaces it only when its sum of
// squares is lower by more than a relative 1e-6, so the result is never worse
// than fit_subset's and is the same wherever that found the minimum. Fails
// (nothing, +inf) only when both fail; throws on an empty input.
SubsetFit fit_subset_global(std::span<const double> x, std::span<const double> y, double target_conc);

// The replicate fit under settings.rule (see the top of this file). x and y
// have the same length. penalty: see find_penalised_fit. none:
// fit_subset_global of all points. studentized: see find_studentized_fit.
// Every rule throws on an empty input.
RobustFit find_best_robust_fit(std::span<const double> x, std::span<const double> y,
                               const RobustFitSettings& settings);

// Exhaustive outlier search over x, y (same length): for k = 0 .. max_outliers
// and each k-combination of dropped indices in lexicographic order, fit_subset
// of the remaining points (file order kept); score = rmse * (1 + 0.05 k); a
// strictly lower score replaces the best. All fits failing gives (nothing,
// all-true mask, +inf). Throws when it reaches an empty subset, i.e. when there
// are no more points than max_outliers, discarding what it found.
RobustFit find_penalised_fit(std::span<const double> x, std::span<const double> y,
                             double target_conc, int max_outliers);

// The studentized rule, every fit by fit_subset_global. The all-points fit
// failing gives (nothing, all-true mask, +inf). The search stops when no
// |t_i| exceeds the critical value, when n - p - 1 < 1, after max_outliers
// drops, or when the refit after a drop fails (that drop is then undone).
RobustFit find_studentized_fit(std::span<const double> x, std::span<const double> y,
                               double target_conc, int max_outliers);

// Leverages h_i: the diagonal of the hat matrix J (J^T J)^-1 J^T, taken from
// the thin SVD of J with unit-length columns (the projection does not depend
// on the column scale); singular values below eps * max(m, k) times the
// largest are dropped, so a rank-deficient J gives the projection onto its
// column space.
std::vector<double> hat_diagonal(const Eigen::MatrixXd& jacobian);

// Externally studentized residuals of a least-squares fit with n_params
// parameters: s^2 = sum r^2 / (n - p), s_(i)^2 = ((n - p) s^2 - r_i^2 / (1 - h_i))
// / (n - p - 1) (a rounding below zero counts as zero), t_i = r_i / (s_(i)
// sqrt(1 - h_i)). NaN where it is undefined (h_i >= 1, 0 / 0) and for every
// point when n - p - 1 < 1; +-inf when only point i deviates.
std::vector<double> externally_studentized_residuals(std::span<const double> residuals,
                                                     std::span<const double> leverages,
                                                     int n_params);

// The two-sided critical value of the studentized rule for a fit of n
// points: the t quantile exceeded with probability alpha / (2 n), with
// n - n_params - 1 degrees of freedom; NaN when those are below 1.
double bonferroni_t_critical(std::size_t n, int n_params, double alpha = STUDENTIZED_ALPHA);

// Central-difference Jacobian of the signal model at params (relative step
// 1e-6 per parameter, absolute 1e-6 at zero), m x 3.
Eigen::MatrixXd replicate_model_jacobian(std::span<const double> x, const ReplicateParams& params,
                                         double target_conc);

}  // namespace mst
