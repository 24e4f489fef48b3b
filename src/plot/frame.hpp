#pragma once
// Where an axes sits on the page and how its data, axes and figure
// coordinates map to points there (y downwards).

#include <cmath>
#include <limits>

#include "plot/figure.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

inline constexpr double POINTS_PER_INCH = 72.0;

// A value after the scale's transform; NaN for values a log scale cannot show.
inline double forward(Scale s, double v) {
    if (s == Scale::log) return v > 0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN();
    return v;
}

struct AxisView {
    Scale scale = Scale::linear;
    double lo = 0, hi = 1;    // limits in data units
    double tlo = 0, thi = 1;  // limits after the scale's transform
    double frac(double v) const { return (forward(scale, v) - tlo) / (thi - tlo); }
};

struct Frame {
    double x0, y0, x1, y1;  // points, y downwards
    double fig_w, fig_h;
    AxisView xv, yv;

    double px(double v, Coord c) const {
        switch (c) {
            case Coord::data: return x0 + xv.frac(v) * (x1 - x0);
            case Coord::axes: return x0 + v * (x1 - x0);
            case Coord::figure: return v * fig_w;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    double py(double v, Coord c) const {
        switch (c) {
            case Coord::data: return y1 - yv.frac(v) * (y1 - y0);
            case Coord::axes: return y1 - v * (y1 - y0);
            case Coord::figure: return fig_h - v * fig_h;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    Rect rect() const { return {x0, y0, x1, y1}; }
};

}  // namespace mst::plot
