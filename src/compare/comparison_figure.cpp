#include "compare/comparison_figure.hpp"

namespace mst {

// TODO: draw with the plotting facility once its figure API is in place
// (boxes, jittered points from an unseeded normal generator with sd 0.05,
// mean diamonds, brackets, then save_figure_pair).
void draw_comparison_figure(const ComparisonLayout& /*layout*/, const std::string& /*output_dir*/) {}

}  // namespace mst
