#pragma once
// The limits of an axis: the range of the data its artists show, and the
// view (fixed limits, or the data range with its margin) made from it.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "plot/figure.hpp"
#include "plot/frame.hpp"

namespace mst::plot {

// Finite data values of one axis (positive ones on a log axis), and the
// values where automatic limits stop without a margin (the base of bars).
struct DataRange {
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    std::vector<double> sticky;
    void add(double v, Scale s) {
        if (!std::isfinite(v) || (s == Scale::log && v <= 0)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// The data ranges of every artist of `ax` in data coordinates.
void collect_ranges(const Axes& ax, DataRange& xr, DataRange& yr);

// The view of an axis: its fixed limits, or the data range widened by the
// axis' margin (stopped at sticky values); equal limits are widened.
AxisView make_view(const Axis& axis, const DataRange& r);

}  // namespace mst::plot
