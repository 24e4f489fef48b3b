#pragma once
// Grid lines across the frame of an axes at the ticks of one axis.

#include <vector>

#include "plot/emitter.hpp"
#include "plot/figure.hpp"
#include "plot/frame.hpp"

namespace mst::plot {

// Lines at `values` (data units) across the frame: vertical ones for the x
// axis (is_x), horizontal ones for the y axis; clipped to the frame.
void draw_grid(Emitter& em, const Frame& f, const std::vector<double>& values, const GridStyle& g, bool is_x);

}  // namespace mst::plot
