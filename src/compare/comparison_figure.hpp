#pragma once
// Drawing of the multi-group comparison figure from its computed layout:
// filled boxes, jittered replicate points, mean diamonds and significance
// brackets, saved as "MultiGroup_Comparison_PrismStyle" (PNG and SVG) in
// output_dir.

#include <string>

#include "compare/comparison_layout.hpp"

namespace mst {

inline constexpr const char* COMPARISON_FIGURE_BASE_NAME = "MultiGroup_Comparison_PrismStyle";

void draw_comparison_figure(const ComparisonLayout& layout, const std::string& output_dir);

}  // namespace mst
