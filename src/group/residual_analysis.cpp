/*
 * Reduces the gap between observed and fitted values to a normality test and three size figures,
 * all computed from one residual vector.
 */
#include "group/residual_analysis.hpp"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "stats/shapiro_wilk.hpp"

namespace mst {

// The result has the length of y_obs, and y_pred must hold at least as many values.
std::vector<double> residuals_of(const std::vector<double>& y_obs, const std::vector<double>& y_pred) {
    std::vector<double> residuals(y_obs.size());
    for (std::size_t i = 0; i < y_obs.size(); ++i) residuals[i] = y_obs[i] - y_pred[i];
    return residuals;
}

ResidualStats residual_statistics(const std::vector<double>& y_obs, const std::vector<double>& y_pred) {
    const std::vector<double> residuals = residuals_of(y_obs, y_pred);
    // The count is checked before the test runs, so too little data ends in a message that names
    // the number of concentrations.
    if (residuals.size() < 3) {
        // One residual per distinct concentration of the merged data.
        throw std::invalid_argument(fmt::format("only {} distinct concentration{}: the residual tests of the global "
                                                "fit need at least 3",
                                                residuals.size(), residuals.size() == 1 ? "" : "s"));
    }
    const ShapiroResult shapiro = shapiro_wilk(residuals);

    const double m = static_cast<double>(residuals.size());
    double sum = 0.0;
    double sum_sq = 0.0;
    for (double r : residuals) {
        sum += r;
        sum_sq += r * r;
    }
    const double mean = sum / m;
    double dev_sq = 0.0;
    for (double r : residuals) dev_sq += (r - mean) * (r - mean);

    ResidualStats stats;
    stats.shapiro_statistic = shapiro.statistic;
    stats.shapiro_pvalue = shapiro.pvalue;
    stats.residual_mean = mean;
    // Both roots divide by m, so rmse² = mean² + std². Residuals 1, 2 and 3 give mean 2, deviation
    // 0.816 and RMSE 2.160, and 4 + 0.667 = 4.667 = 14 / 3.
    stats.residual_std = std::sqrt(dev_sq / m);
    stats.residual_rmse = std::sqrt(sum_sq / m);
    return stats;
}

}  // namespace mst
