#pragma once
// The ticks of one axis of an axes: which ticks and labels its view shows,
// and drawing their marks and labels on the frame.

#include <string>
#include <vector>

#include "plot/emitter.hpp"
#include "plot/figure.hpp"
#include "plot/frame.hpp"

namespace mst::plot {

struct TickSet {
    std::vector<double> major, minor;
    std::vector<std::string> labels;
    std::string multiplier;  // common factor of the labels ("1e-10"), shown once
};

// The ticks of `axis` within `view`, on an axis `length_pt` long: the fixed
// positions and labels if it has them, else automatic ones spaced for the
// label size; minor ticks where the axis shows them.
TickSet make_ticks(const Axis& axis, const AxisView& view, double length_pt, bool is_x);

// How far a tick reaches out of the frame, in points.
double tick_outside(const TickStyle& t);

// Tick marks (minor, then major), the major labels and their common factor
// along the bottom (is_x) or left edge of the frame. `label_box` starts as the
// ticks' outer edge and grows to hold every label drawn.
void draw_ticks(Emitter& em, const Frame& f, const TickSet& ts, const Axis& axis, bool is_x, Rect& label_box);

}  // namespace mst::plot
