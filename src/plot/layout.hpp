#pragma once
// The tight layout of a figure: margins and panel spacing from what its axes
// actually draw around their frames.

#include "plot/figure.hpp"

namespace mst::plot {

// Rearranges the panel grid so that tick labels, axis labels and titles fit
// inside the figure with `pad` × base font size around them and between panels.
void tight_layout(Figure& fig, double pad = 1.08);

}  // namespace mst::plot
