// Drawing the data artists of an axes (lines, markers, error bars, fills,
// bars, polygons and texts) in the axes' frame.
#include "plot/artists.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plot/shapes.hpp"

namespace mst::plot {
namespace {

// Draws one path per point, pairing xs and ys up to the shorter list. Positions are read as data
// coordinates, so points in another system must not be passed here.
void draw_marker_set(Emitter& em, const Frame& f, const std::vector<double>& xs, const std::vector<double>& ys,
                     Marker m, double size, std::optional<Color> face, std::optional<Color> edge,
                     double edge_width, const Rect& clip) {
    if (m == Marker::none) return;
    std::optional<StrokeStyle> stroke;
    if (edge && edge_width > 0) stroke = StrokeStyle{*edge, edge_width, {}, LineCap::butt, LineJoin::miter};
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const double x = f.px(xs[i], Coord::data), y = f.py(ys[i], Coord::data);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        em.path(marker_path(m, x, y, size), face, stroke, clip);
    }
}

}  // namespace

// Picks the branch by the artist's type at compile time, maps data values to page points through
// the frame and hands paths and text to the emitter. The order of calls within a branch is the
// order of its commands. An artist type without a branch here would compile and draw nothing.
void draw_artist(Emitter& em, const Frame& f, const Artist& artist) {
    const Rect clip = f.rect();
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Line>) {
                const Color c = faded(a.style.color.value_or(Color{}), a.style.alpha);
                Path p;
                // Tells whether the previous point was drawable. With y = 1, NaN, 3, 4 the path
                // gets a move, nothing, a move and a line, so no segment crosses the gap.
                bool pen_down = false;
                for (std::size_t i = 0; i < a.x.size() && i < a.y.size(); ++i) {
                    const double x = f.px(a.x[i], a.x_coord), y = f.py(a.y[i], a.y_coord);
                    if (!std::isfinite(x) || !std::isfinite(y)) {
                        pen_down = false;
                        continue;
                    }
                    if (pen_down)
                        p.line_to(x, y);
                    else
                        p.move_to(x, y);
                    pen_down = true;
                }
                if (a.style.dash != Dash::none) em.path(std::move(p), std::nullopt, line_stroke(c, a.style.width, a.style.dash), clip);
                // draw_marker_set maps with Coord::data, so a line with either coordinate in
                // another system gets no markers rather than misplaced ones.
                if (a.marker != Marker::none && a.x_coord == Coord::data && a.y_coord == Coord::data)
                    draw_marker_set(em, f, a.x, a.y, a.marker, a.marker_size, c, c, 1.0, clip);
            } else if constexpr (std::is_same_v<T, Scatter>) {
                const MarkerStyle& s = a.style;
                const Color face = faded(s.face.value_or(Color{}), s.alpha);
                const Color edge = faded(s.edge.value_or(s.face.value_or(Color{})), s.alpha);
                // The style's size is an area, while marker_path takes a length: 36 becomes 6.
                // Negative sizes count as 0, which keeps the root from giving NaN.
                draw_marker_set(em, f, a.x, a.y, s.marker, std::sqrt(std::max(s.size, 0.0)), face, edge,
                                s.edge_width, clip);
            } else if constexpr (std::is_same_v<T, ErrorBar>) {
                const StrokeStyle bar{faded(a.bar_color, a.alpha), a.bar_width, {}, LineCap::butt, LineJoin::miter};
                const StrokeStyle cap{faded(a.bar_color, a.alpha), a.cap_thickness, {}, LineCap::butt, LineJoin::miter};
                Path bars, caps;
                for (std::size_t i = 0; i < a.x.size() && i < a.y.size(); ++i) {
                    // A missing error entry counts as 0: with y = 5, err_low = 1 and no err_high
                    // entry, the bar runs from 4 to 5.
                    const double lo = a.y[i] - (i < a.err_low.size() ? a.err_low[i] : 0.0);
                    const double hi = a.y[i] + (i < a.err_high.size() ? a.err_high[i] : 0.0);
                    const double x = f.px(a.x[i], Coord::data);
                    const double ylo = f.py(lo, Coord::data), yhi = f.py(hi, Coord::data);
                    if (!std::isfinite(x)) continue;
                    // A bar needs both ends on the page, while each cap is judged by its own end.
                    // On a log axis y = 1 with err_low = 2 puts the low end at -1, so the bar and
                    // lower cap are left out and the upper cap stays.
                    if (std::isfinite(ylo) && std::isfinite(yhi)) {
                        bars.move_to(x, ylo);
                        bars.line_to(x, yhi);
                    }
                    if (a.cap_size > 0) {
                        for (double yc : {ylo, yhi}) {
                            if (!std::isfinite(yc)) continue;
                            caps.move_to(x - a.cap_size, yc);
                            caps.line_to(x + a.cap_size, yc);
                        }
                    }
                }
                em.path(std::move(bars), std::nullopt, bar, clip);
                em.path(std::move(caps), std::nullopt, cap, clip);
                // Markers go out last to lie over bars and caps. They test the point itself, so
                // one can appear where its bar was left out.
                draw_marker_set(em, f, a.x, a.y, a.marker, a.marker_size, faded(a.marker_face, a.alpha),
                                faded(a.marker_edge, a.alpha), a.marker_edge_width, clip);
            } else if constexpr (std::is_same_v<T, FillBetween>) {
                const Color c = faded(a.color.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{c, a.edge_width, {}, LineCap::butt, LineJoin::round};
                // One polygon per run of points where both curves are finite.
                std::size_t i = 0;
                const std::size_t n = std::min({a.x.size(), a.y1.size(), a.y2.size()});
                // Tests the mapped values, because a finite number can still have no place on a
                // log axis.
                auto ok = [&](std::size_t k) {
                    return std::isfinite(f.px(a.x[k], Coord::data)) && std::isfinite(f.py(a.y1[k], Coord::data)) &&
                           std::isfinite(f.py(a.y2[k], Coord::data));
                };
                while (i < n) {
                    while (i < n && !ok(i)) ++i;
                    // [i, j) is one run. With five points and the third bad, the runs are [0, 2)
                    // and [3, 5), giving two separate polygons.
                    std::size_t j = i;
                    while (j < n && ok(j)) ++j;
                    if (j > i) {
                        Path p;
                        p.move_to(f.px(a.x[i], Coord::data), f.py(a.y1[i], Coord::data));
                        for (std::size_t k = i + 1; k < j; ++k) p.line_to(f.px(a.x[k], Coord::data), f.py(a.y1[k], Coord::data));
                        // Goes back along y2 to complete the outline. The test compares k before
                        // lowering it, which suits an unsigned index even when i is 0: for [0, 3)
                        // the body sees 2, 1, 0.
                        for (std::size_t k = j; k-- > i;) p.line_to(f.px(a.x[k], Coord::data), f.py(a.y2[k], Coord::data));
                        p.close();
                        em.path(std::move(p), c, edge, clip);
                    }
                    // After the skip i is either n or a drawable point, so j lies past i whenever
                    // points remain and the loop ends.
                    i = j;
                }
            } else if constexpr (std::is_same_v<T, Bars>) {
                const Color face = faded(a.face.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                for (std::size_t i = 0; i < a.left.size(); ++i) {
                    const double x0 = f.px(a.left[i], Coord::data), x1 = f.px(a.left[i] + a.width[i], Coord::data);
                    const double y0 = f.py(a.bottom[i] + a.height[i], Coord::data), y1 = f.py(a.bottom[i], Coord::data);
                    // One sum tests four values: an infinity or NaN in one of them makes the sum
                    // infinite or NaN. A bar starting from 0 on a log axis is left out whole.
                    if (!std::isfinite(x0 + x1 + y0 + y1)) continue;
                    em.path(rect_path(x0, std::min(y0, y1), x1, std::max(y0, y1)), face, edge, clip);
                }
            } else if constexpr (std::is_same_v<T, Polygon>) {
                Path p;
                for (std::size_t i = 0; i < a.x.size() && i < a.y.size(); ++i) {
                    const double x = f.px(a.x[i], Coord::data), y = f.py(a.y[i], Coord::data);
                    // Unlike in a line, a bad vertex does not break the shape: its neighbours are
                    // joined directly.
                    if (!std::isfinite(x) || !std::isfinite(y)) continue;
                    if (p.empty())
                        p.move_to(x, y);
                    else
                        p.line_to(x, y);
                }
                if (p.empty()) return;
                p.close();
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(std::move(p), faded(a.face, a.alpha), edge, clip);
            } else if constexpr (std::is_same_v<T, Text>) {
                const double size = size_or_base(a.style.size);
                TextBlock block = layout_text(a.text, {.size_pt = size, .weight = a.style.weight,
                                                       .line_spacing = a.style.line_spacing,
                                                       .multi_align = multi_align_for(a.style.ha)});
                const Point anchor{f.px(a.x, a.coord), f.py(a.y, a.coord)};
                if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return;
                const Point origin = align_block(block, anchor, a.style.ha, a.style.va, a.style.rotation);
                if (a.box) {
                    const TextBox& bx = *a.box;
                    // Padding is in units of the font size: 0.5 at 10 points adds 5 points on each
                    // side.
                    const double pad = bx.pad * size;
                    Path frame = bx.rounded ? rounded_rect_path(origin.x - pad, origin.y - pad, origin.x + block.width + pad,
                                                                origin.y + block.height + pad, pad)
                                            : rect_path(origin.x - pad, origin.y - pad, origin.x + block.width + pad,
                                                        origin.y + block.height + pad);
                    std::optional<StrokeStyle> edge;
                    if (bx.edge_width > 0) edge = StrokeStyle{faded(bx.edge, bx.alpha), bx.edge_width, {}, LineCap::butt, LineJoin::miter};
                    // The box goes out before the text so that the text lies on top, and like the
                    // text it gets no clip.
                    em.path(std::move(frame), faded(bx.face, bx.alpha), edge);
                }
                // The block is moved away only here, since the box above still reads its width and
                // height.
                em.text(std::move(block), origin, a.style.rotation, a.style.color);
            }
        },
        artist);
}

}  // namespace mst::plot
