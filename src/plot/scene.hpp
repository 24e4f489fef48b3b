#pragma once
// Turning a figure description into a scene: limits, ticks, grids, spines,
// artists by z-order, labels, titles and legends.

#include "plot/figure.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

Scene build_scene(const Figure& fig);

// Bounding box of everything drawn (the figure background excluded).
Rect scene_bbox(const Scene& scene);
// Bounding box of what one axes draws (its frame, ticks, labels, title, artists).
Rect axes_bbox(const Scene& scene, int axes_index);

}  // namespace mst::plot
