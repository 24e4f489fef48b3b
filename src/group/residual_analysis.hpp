#pragma once
// Residual diagnostics of the global fit on the per-concentration means.

#include <string>
#include <vector>

#include "figures/figure_queue.hpp"
#include "group/group_types.hpp"

namespace mst {

// residuals = y_obs - y_pred. Draws the residual figure first (unless
// draw_figure is false), then runs the
// Shapiro-Wilk test (which throws for fewer than three residuals), then
// returns mean, population deviation (divisor m) and RMSE of the residuals.
ResidualStats perform_residual_analysis(const std::vector<double>& y_obs,
                                        const std::vector<double>& y_pred,
                                        const std::string& output_dir, bool draw_figure);
// The same, saving the residual figure drawn ahead if `ahead` holds it.
ResidualStats perform_residual_analysis(const std::vector<double>& y_obs, const std::vector<double>& y_pred,
                                        const std::string& output_dir, bool draw_figure, FiguresAhead& ahead);

// y_obs - y_pred, element by element.
std::vector<double> residuals_of(const std::vector<double>& y_obs, const std::vector<double>& y_pred);

}  // namespace mst
