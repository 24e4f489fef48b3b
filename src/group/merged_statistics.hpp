#pragma once
// Per-concentration statistics of the merged normalised points and the
// goodness-of-fit figures of the global fit.

#include <cstddef>
#include <span>
#include <utility>

#include "group/group_types.hpp"

namespace mst {

// Groups all_data by exact Conc value (no tolerance), ascending. NaN
// FractionBound values are left out of Mean, Std and N; infinite ones are
// kept. Std is the sample deviation, 0 where it is undefined (N < 2 or not a
// number); SEM = Std / sqrt(N).
StatsTable aggregate_by_concentration(const NormalizedPoints& all_data);

double calculate_sem(double std, double n);

// 1 - SSR / SST with SST about the plain mean of y_obs. IEEE results when
// SST is 0: -inf when SSR > 0, NaN when SSR is 0 too.
double coefficient_of_determination(std::span<const double> y_obs, std::span<const double> y_pred);

// (aic, bic) from mse = SSR / n_points: aic = n ln(mse) + 2k,
// bic = n ln(mse) + k ln(n). A perfect fit gives -inf for both.
std::pair<double, double> calculate_aic_bic(std::span<const double> y_obs,
                                            std::span<const double> y_pred, int n_params,
                                            std::size_t n_points);

}  // namespace mst
