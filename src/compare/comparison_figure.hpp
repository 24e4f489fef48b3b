#pragma once
// Drawing of the multi-group comparison figure from its computed layout:
// filled boxes, jittered replicate points, mean diamonds and significance
// brackets, saved as "MultiGroup_Comparison_PrismStyle" (PNG and SVG) in
// output_dir.
//
// Back to front: dashed y grid; boxes, whiskers and caps; medians; points;
// mean diamonds; bracket lines; bracket texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/comparison_layout.hpp"
#include "figures/figure_sink.hpp"
#include "plot/figure.hpp"

namespace mst {

inline constexpr const char* COMPARISON_FIGURE_BASE_NAME = "MultiGroup_Comparison_PrismStyle";

// Horizontal offsets of the replicate points, one per pKd value of each group
// (same shape as layout.pkd_data): normal with mean 0 and standard deviation
// 0.05. Without a seed the generator is seeded afresh from std::random_device
// at every call, so two drawings of the same data scatter their points
// differently; with a seed the offsets are the same at every call.
std::vector<std::vector<double>> draw_point_jitter(const ComparisonLayout& layout,
                                                   std::optional<std::uint64_t> seed);

// The finished and laid-out figure (tight layout, then the fixed margins
// left 0.10, right 0.95, bottom 0.15, top 0.92). jitter has the shape of
// layout.pkd_data; throws std::invalid_argument when it has not.
plot::Figure build_comparison_figure(const ComparisonLayout& layout,
                                     const std::vector<std::vector<double>>& jitter);

// The plan of the comparison figure of `layout` in output_dir (shown on the
// overview page): built with jitter from draw_point_jitter.
FigurePlan comparison_figure_plan(const ComparisonLayout& layout, const std::string& output_dir,
                                  std::optional<std::uint64_t> seed);

}  // namespace mst
