#pragma once
// The outlines and strokes the scene is drawn with: rectangles (plain and
// rounded), marker outlines and line strokes with their dash patterns.

#include "plot/figure.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

// Stroke of a plotted line: dashes scaled by the width, square caps on solid
// lines and butt caps on dashed ones, round joins.
StrokeStyle line_stroke(Color c, double width, Dash dash);

Path rect_path(double x0, double y0, double x1, double y1);
// Corners of radius r (at most half the shorter side; 0 or less: square).
Path rounded_rect_path(double x0, double y0, double x1, double y1, double r);

// Marker outline centred on (cx, cy); `size` is the marker's nominal size in
// points (circle diameter, square side, diamond as a square of that side
// turned by 45°).
Path marker_path(Marker m, double cx, double cy, double size);

}  // namespace mst::plot
