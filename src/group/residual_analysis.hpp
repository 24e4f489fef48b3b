#pragma once
// Residual diagnostics of the global fit on the per-concentration means.

#include <vector>

#include "group/group_types.hpp"

namespace mst {

// residuals = y_obs - y_pred: the Shapiro-Wilk test, their mean, population
// deviation (divisor m) and RMSE. Fewer than three residuals (one per distinct
// concentration) throw std::invalid_argument saying so in those words.
ResidualStats residual_statistics(const std::vector<double>& y_obs, const std::vector<double>& y_pred);

// y_obs - y_pred, element by element.
std::vector<double> residuals_of(const std::vector<double>& y_obs, const std::vector<double>& y_pred);

}  // namespace mst
