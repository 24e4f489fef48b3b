#pragma once
// Drawing the data artists of an axes (lines, markers, error bars, fills,
// bars, polygons and texts) in the axes' frame.

#include "plot/emitter.hpp"
#include "plot/figure.hpp"
#include "plot/frame.hpp"

namespace mst::plot {

// The commands of one artist, clipped to the frame (texts are not clipped).
// Points that are not finite on the page (NaN, or not positive on a log
// axis) are left out; a line breaks at them.
void draw_artist(Emitter& em, const Frame& f, const Artist& artist);

}  // namespace mst::plot
