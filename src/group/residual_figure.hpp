#pragma once
// The four-panel residual diagnostics figure ("Residual_Analysis.png/.svg").

#include <string>
#include <vector>

#include "plot/figure.hpp"

namespace mst {

inline constexpr const char* RESIDUAL_FIGURE_NAME = "Residual_Analysis";

// Residuals against fitted values, the normal probability plot, the
// histogram and the scale-location plot (12 × 10 inches, 2 × 2 panels), laid out.
plot::Figure residual_figure(const std::vector<double>& y_pred, const std::vector<double>& residuals);

// Filliben's medians of the uniform order statistics for m values:
// u_m = 0.5^(1/m), u_1 = 1 - u_m, u_i = (i - 0.3175) / (m + 0.365) between.
std::vector<double> filliben_medians(std::size_t m);

// Least-squares line y = slope x + intercept; NaN for fewer than two distinct x.
struct LineFit {
    double slope = 0.0;
    double intercept = 0.0;
};
LineFit least_squares_line(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace mst
