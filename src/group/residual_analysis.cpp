#include "group/residual_analysis.hpp"

#include <cmath>

#include "group/residual_figure.hpp"
#include "stats/shapiro_wilk.hpp"

namespace mst {

std::vector<double> residuals_of(const std::vector<double>& y_obs, const std::vector<double>& y_pred) {
    std::vector<double> residuals(y_obs.size());
    for (std::size_t i = 0; i < y_obs.size(); ++i) residuals[i] = y_obs[i] - y_pred[i];
    return residuals;
}

ResidualStats perform_residual_analysis(const std::vector<double>& y_obs,
                                        const std::vector<double>& y_pred,
                                        const std::string& output_dir, bool draw_figure) {
    FiguresAhead none;
    return perform_residual_analysis(y_obs, y_pred, output_dir, draw_figure, none);
}

ResidualStats perform_residual_analysis(const std::vector<double>& y_obs, const std::vector<double>& y_pred,
                                        const std::string& output_dir, bool draw_figure, FiguresAhead& ahead) {
    const std::vector<double> residuals = residuals_of(y_obs, y_pred);

    // The figure is saved before the test, which may fail on few residuals.
    const bool figure_complete = !draw_figure || draw_residual_figure(y_pred, residuals, output_dir, ahead);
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
    stats.residual_std = std::sqrt(dev_sq / m);
    stats.residual_rmse = std::sqrt(sum_sq / m);
    stats.figure_errors = figure_complete ? 0 : 1;
    return stats;
}

}  // namespace mst
