#pragma once
// The four-panel residual diagnostics figure ("Residual_Analysis.png/.svg").

#include <string>
#include <vector>

namespace mst {

void draw_residual_figure(const std::vector<double>& y_pred, const std::vector<double>& residuals,
                          const std::string& output_dir);

}  // namespace mst
