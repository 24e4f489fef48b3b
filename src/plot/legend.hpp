#pragma once
// Drawing the legend of an axes: its frame, and per entry a handle that
// copies the look of its artist beside the entry's label.

#include "plot/emitter.hpp"
#include "plot/figure.hpp"
#include "plot/frame.hpp"

namespace mst::plot {

// The legend of `ax` in the style `ls`: its entries (or, when it names none,
// the axes' labelled artists) in columns filled from the top, placed inside
// the frame at the style's location.
void draw_legend(Emitter& em, const Frame& f, const Axes& ax, const LegendStyle& ls);

}  // namespace mst::plot
