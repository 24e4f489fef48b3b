#include "group/residual_figure.hpp"

namespace mst {

// Placeholder until the figure is drawn; writes nothing.
void draw_residual_figure(const std::vector<double>& /*y_pred*/,
                          const std::vector<double>& /*residuals*/,
                          const std::string& /*output_dir*/) {}

}  // namespace mst
