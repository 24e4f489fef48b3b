// The limits of an axis: the range of the data its artists show, and the
// view (fixed limits, or the data range with its margin) made from it.
#include "plot/limits.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace mst::plot {

// Finds an axis's limits in two steps: collect_ranges feeds the artists' data values into one
// range per axis, and make_view combines such a range with the axis's fixed limits and margin. The
// margin is added after the scale's transform, so a log axis gets equal padding in decades at both
// ends. Text artists do not influence the limits.
void collect_ranges(const Axes& ax, DataRange& xr, DataRange& yr) {
    const Scale xs = ax.x.scale, ys = ax.y.scale;
    for (const Artist& a : ax.artists) {
        std::visit(
            [&](const auto& art) {
                using T = std::decay_t<decltype(art)>;
                if constexpr (std::is_same_v<T, Line>) {
                    // Each coordinate is checked on its own, since a line may use data units in
                    // one direction and axes fractions in the other; fractions must not stretch
                    // the data range.
                    if (art.x_coord == Coord::data)
                        for (double v : art.x) xr.add(v, xs);
                    if (art.y_coord == Coord::data)
                        for (double v : art.y) yr.add(v, ys);
                } else if constexpr (std::is_same_v<T, Scatter> || std::is_same_v<T, Polygon>) {
                    for (double v : art.x) xr.add(v, xs);
                    for (double v : art.y) yr.add(v, ys);
                } else if constexpr (std::is_same_v<T, ErrorBar>) {
                    for (std::size_t i = 0; i < art.x.size() && i < art.y.size(); ++i) {
                        xr.add(art.x[i], xs);
                        yr.add(art.y[i], ys);
                        // Error lists may be shorter than the points; a point without an error
                        // still counts with its own y.
                        if (i < art.err_low.size()) yr.add(art.y[i] - art.err_low[i], ys);
                        if (i < art.err_high.size()) yr.add(art.y[i] + art.err_high[i], ys);
                    }
                } else if constexpr (std::is_same_v<T, FillBetween>) {
                    for (double v : art.x) xr.add(v, xs);
                    for (double v : art.y1) yr.add(v, ys);
                    for (double v : art.y2) yr.add(v, ys);
                } else if constexpr (std::is_same_v<T, Bars>) {
                    // width, bottom and height are indexed by left's size, so they must be at
                    // least as long. Adding both ends of a bar also covers negative heights.
                    for (std::size_t i = 0; i < art.left.size(); ++i) {
                        xr.add(art.left[i], xs);
                        xr.add(art.left[i] + art.width[i], xs);
                        yr.add(art.bottom[i], ys);
                        yr.add(art.bottom[i] + art.height[i], ys);
                        yr.sticky.push_back(art.bottom[i]);
                    }
                }
            },
            a);
    }
}

namespace {

// Widens equal limits around their value.
void nonsingular(double& lo, double& hi) {
    // The tolerance is relative to the larger magnitude. Equal limits of 20 become 19 and 21; two
    // zeros need the fixed ±0.05 because a share of zero widens nothing.
    if (hi - lo <= std::max(std::abs(lo), std::abs(hi)) * 1e-15) {
        if (lo == 0 && hi == 0) {
            lo = -0.05;
            hi = 0.05;
        } else {
            lo -= 0.05 * std::abs(lo);
            hi += 0.05 * std::abs(hi);
        }
    }
}

}  // namespace

AxisView make_view(const Axis& axis, const DataRange& r) {
    AxisView v;
    v.scale = axis.scale;
    const bool log = axis.scale == Scale::log;
    double lo, hi;
    // Two fixed limits bypass data range, margin and sticky edges, except that a log axis replaces
    // a limit of 0 or less, which has no logarithm.
    if (axis.min && axis.max) {
        lo = *axis.min;
        hi = *axis.max;
        if (log) {
            if (lo <= 0) lo = r.lo <= r.hi ? r.lo : 1.0;
            if (hi <= 0) hi = r.lo <= r.hi ? r.hi : 10.0;
        }
    } else {
        if (r.lo <= r.hi) {
            lo = r.lo;
            hi = r.hi;
        } else {
            lo = log ? 1.0 : 0.0;
            hi = log ? 10.0 : 1.0;
        }
        double tlo = forward(axis.scale, lo), thi = forward(axis.scale, hi);
        if (thi - tlo <= std::max(std::abs(tlo), std::abs(thi)) * 1e-15) {
            if (log) {
                // A single value on a log axis gets a decade on each side: 100 spans 10 to 1000
                // before the margin.
                tlo -= 1;
                thi += 1;
            } else {
                nonsingular(tlo, thi);
            }
        }
        const double m = (thi - tlo) * axis.margin;
        double elo = tlo - m, ehi = thi + m;
        // Sticky edges (the base of bars) stop the margin.
        for (double s : r.sticky) {
            // For bars from 0 to 10 the 5% margin would give -0.5 to 10.5; the sticky base 0 pulls
            // the lower end back to 0. A base that a log scale cannot show becomes NaN, fails both
            // comparisons and has no effect.
            const double ts = forward(axis.scale, s);
            if (ts <= tlo && ts > elo) elo = ts;
            if (ts >= thi && ts < ehi) ehi = ts;
        }
        lo = log ? std::pow(10.0, elo) : elo;
        hi = log ? std::pow(10.0, ehi) : ehi;
        // A single fixed limit replaces its end last, so the other end keeps the margin computed
        // from the whole data range.
        if (axis.min) lo = *axis.min;
        if (axis.max) hi = *axis.max;
    }
    // AxisView::frac divides by thi - tlo, so equal linear limits must be spread before the view
    // is filled.
    if (!log) nonsingular(lo, hi);
    v.lo = lo;
    v.hi = hi;
    v.tlo = forward(axis.scale, lo);
    v.thi = forward(axis.scale, hi);
    return v;
}

}  // namespace mst::plot
