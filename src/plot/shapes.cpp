// The outlines and strokes the scene is drawn with: rectangles (plain and
// rounded), marker outlines and line strokes with their dash patterns.
#include "plot/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mst::plot {
namespace {

// Dash patterns in units of the line width.
std::vector<double> dash_pattern(Dash d, double width) {
    std::vector<double> base;
    switch (d) {
        case Dash::dashed: base = {3.7, 1.6}; break;
        case Dash::dashdot: base = {6.4, 1.6, 1.0, 1.6}; break;
        case Dash::dotted: base = {1.0, 1.65}; break;
        default: return {};
    }
    for (double& v : base) v *= std::max(width, 0.1);
    return base;
}

}  // namespace

StrokeStyle line_stroke(Color c, double width, Dash dash) {
    StrokeStyle s;
    s.color = c;
    s.width = width;
    s.dashes = dash_pattern(dash, width);
    s.cap = s.dashes.empty() ? LineCap::square : LineCap::butt;
    s.join = LineJoin::round;
    return s;
}

Path rect_path(double x0, double y0, double x1, double y1) {
    Path p;
    p.move_to(x0, y0);
    p.line_to(x1, y0);
    p.line_to(x1, y1);
    p.line_to(x0, y1);
    p.close();
    return p;
}

Path rounded_rect_path(double x0, double y0, double x1, double y1, double r) {
    r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
    if (r <= 0) return rect_path(x0, y0, x1, y1);
    constexpr double k = 0.5522847498;  // circle approximation by cubic Béziers
    Path p;
    p.move_to(x0 + r, y0);
    p.line_to(x1 - r, y0);
    p.curve_to(x1 - r + k * r, y0, x1, y0 + r - k * r, x1, y0 + r);
    p.line_to(x1, y1 - r);
    p.curve_to(x1, y1 - r + k * r, x1 - r + k * r, y1, x1 - r, y1);
    p.line_to(x0 + r, y1);
    p.curve_to(x0 + r - k * r, y1, x0, y1 - r + k * r, x0, y1 - r);
    p.line_to(x0, y0 + r);
    p.curve_to(x0, y0 + r - k * r, x0 + r - k * r, y0, x0 + r, y0);
    p.close();
    return p;
}

// Marker outline centred on (cx, cy); `size` is the marker's nominal size in
// points (circle diameter, square side, diamond as a square of that side
// turned by 45°).
Path marker_path(Marker m, double cx, double cy, double size) {
    Path p;
    const double r = size / 2.0;
    switch (m) {
        case Marker::circle: {
            constexpr double k = 0.5522847498;
            p.move_to(cx + r, cy);
            p.curve_to(cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r);
            p.curve_to(cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy);
            p.curve_to(cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r);
            p.curve_to(cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy);
            p.close();
            break;
        }
        case Marker::diamond: {
            const double d = r * std::sqrt(2.0);
            p.move_to(cx, cy - d);
            p.line_to(cx + d, cy);
            p.line_to(cx, cy + d);
            p.line_to(cx - d, cy);
            p.close();
            break;
        }
        case Marker::square: return rect_path(cx - r, cy - r, cx + r, cy + r);
        case Marker::none: break;
    }
    return p;
}

}  // namespace mst::plot
