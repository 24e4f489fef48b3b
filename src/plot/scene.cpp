#include "plot/scene.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "plot/style.hpp"
#include "plot/ticks.hpp"

namespace mst::plot {
namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();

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

double forward(Scale s, double v) {
    if (s == Scale::log) return v > 0 ? std::log10(v) : nan_v;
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
        return nan_v;
    }
    double py(double v, Coord c) const {
        switch (c) {
            case Coord::data: return y1 - yv.frac(v) * (y1 - y0);
            case Coord::axes: return y1 - v * (y1 - y0);
            case Coord::figure: return fig_h - v * fig_h;
        }
        return nan_v;
    }
    Rect rect() const { return {x0, y0, x1, y1}; }
};

// --------------------------------------------------------------- limits

struct DataRange {
    double lo = inf_v, hi = -inf_v;
    std::vector<double> sticky;
    void add(double v, Scale s) {
        if (!std::isfinite(v) || (s == Scale::log && v <= 0)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

void collect_ranges(const Axes& ax, DataRange& xr, DataRange& yr) {
    const Scale xs = ax.x.scale, ys = ax.y.scale;
    for (const Artist& a : ax.artists) {
        std::visit(
            [&](const auto& art) {
                using T = std::decay_t<decltype(art)>;
                if constexpr (std::is_same_v<T, Line>) {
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
                        if (i < art.err_low.size()) yr.add(art.y[i] - art.err_low[i], ys);
                        if (i < art.err_high.size()) yr.add(art.y[i] + art.err_high[i], ys);
                    }
                } else if constexpr (std::is_same_v<T, FillBetween>) {
                    for (double v : art.x) xr.add(v, xs);
                    for (double v : art.y1) yr.add(v, ys);
                    for (double v : art.y2) yr.add(v, ys);
                } else if constexpr (std::is_same_v<T, Bars>) {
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

// Widens equal limits around their value.
void nonsingular(double& lo, double& hi) {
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

AxisView make_view(const Axis& axis, const DataRange& r) {
    AxisView v;
    v.scale = axis.scale;
    const bool log = axis.scale == Scale::log;
    double lo, hi;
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
            const double ts = forward(axis.scale, s);
            if (ts <= tlo && ts > elo) elo = ts;
            if (ts >= thi && ts < ehi) ehi = ts;
        }
        lo = log ? std::pow(10.0, elo) : elo;
        hi = log ? std::pow(10.0, ehi) : ehi;
        if (axis.min) lo = *axis.min;
        if (axis.max) hi = *axis.max;
    }
    if (!log) nonsingular(lo, hi);
    v.lo = lo;
    v.hi = hi;
    v.tlo = forward(axis.scale, lo);
    v.thi = forward(axis.scale, hi);
    return v;
}

// ---------------------------------------------------------------- ticks

struct TickSet {
    std::vector<double> major, minor;
    std::vector<std::string> labels;
    std::string multiplier;  // common factor of the labels ("1e-10"), shown once
};

// Distance between the tick labels or the frame and the multiplier text.
constexpr double MULTIPLIER_PAD_PT = 3.0;

bool within(const AxisView& v, double t) {
    const double ft = forward(v.scale, t);
    const double lo = std::min(v.tlo, v.thi), hi = std::max(v.tlo, v.thi);
    const double tol = (hi - lo) * 1e-9;
    return std::isfinite(ft) && ft >= lo - tol && ft <= hi + tol;
}

TickSet make_ticks(const Axis& axis, const AxisView& view, double length_pt, bool is_x) {
    TickSet ts;
    const PlotStyle& st = plot_style();
    const double label_size = axis.major.label_size > 0 ? axis.major.label_size : st.font_size_pt;
    const int space = std::max(1, static_cast<int>(std::floor(length_pt / (label_size * (is_x ? 3.0 : 2.0)))));
    if (!axis.tick_positions.empty()) {
        for (std::size_t i = 0; i < axis.tick_positions.size(); ++i) {
            if (!within(view, axis.tick_positions[i])) continue;
            ts.major.push_back(axis.tick_positions[i]);
            ts.labels.push_back(i < axis.tick_labels.size() ? axis.tick_labels[i] : std::string());
        }
    } else if (axis.scale == Scale::log) {
        for (double t : log_major_ticks(std::min(view.lo, view.hi), std::max(view.lo, view.hi),
                                        std::clamp(space, 2, 9)))
            if (within(view, t)) {
                ts.major.push_back(t);
                ts.labels.push_back(log_tick_label(t, st.unicode_minus));
            }
    } else {
        for (double t : nice_linear_ticks(view.lo, view.hi, std::min(space, 9)))
            if (within(view, t)) ts.major.push_back(t);
        ScaledTickLabels scaled = scaled_linear_tick_labels(ts.major, st.unicode_minus);
        ts.labels = std::move(scaled.labels);
        ts.multiplier = std::move(scaled.multiplier);
    }
    const bool minor_on = axis.minor_visible.value_or(axis.scale == Scale::log);
    if (minor_on) {
        if (axis.scale == Scale::log) {
            for (double t : log_minor_ticks(std::min(view.lo, view.hi), std::max(view.lo, view.hi)))
                if (within(view, t)) ts.minor.push_back(t);
        } else if (ts.major.size() >= 2) {
            const double step = ts.major[1] - ts.major[0];
            const double mant = step / std::pow(10.0, std::floor(std::log10(std::abs(step))));
            const int n = (std::abs(mant - 1) < 1e-9 || std::abs(mant - 5) < 1e-9) ? 5 : 4;
            const double ms = step / n;
            const double start = std::floor(std::min(view.lo, view.hi) / ms) * ms;
            for (double t = start; t <= std::max(view.lo, view.hi) + ms * 1e-9; t += ms) {
                const bool on_major = std::any_of(ts.major.begin(), ts.major.end(),
                                                  [&](double m) { return std::abs(m - t) < ms * 1e-6; });
                if (!on_major && within(view, t)) ts.minor.push_back(t);
            }
        }
    }
    return ts;
}

// ------------------------------------------------------------- emitting

class Emitter {
public:
    Emitter(Scene& scene, int owner) : scene_(scene), owner_(owner) {}

    void path(Path p, std::optional<Color> fill, std::optional<StrokeStyle> stroke,
              std::optional<Rect> clip = std::nullopt) {
        if (p.empty()) return;
        if (fill && fill->a <= 0) fill.reset();
        if (stroke && (stroke->color.a <= 0 || stroke->width <= 0)) stroke.reset();
        if (!fill && !stroke) return;
        scene_.commands.emplace_back(PathCommand{std::move(p), fill, std::move(stroke), clip});
        scene_.owner.push_back(owner_);
    }

    void text(TextBlock block, Point origin, double rotation, Color color) {
        if (block.runs.empty() || color.a <= 0) return;
        scene_.commands.emplace_back(TextCommand{std::move(block), origin, rotation, color});
        scene_.owner.push_back(owner_);
    }

private:
    Scene& scene_;
    int owner_;
};

// Top-left corner of a block placed at `anchor` with the given alignment. A
// rotated block is aligned by the bounding box of its rotated logical box.
Point align_block(const TextBlock& b, Point anchor, HAlign ha, VAlign va, double rotation) {
    if (rotation == 0.0) {
        const double x = anchor.x - (ha == HAlign::left ? 0 : ha == HAlign::center ? b.width / 2 : b.width);
        double y = anchor.y;
        switch (va) {
            case VAlign::top: break;
            case VAlign::bottom: y -= b.height; break;
            case VAlign::center: y -= b.height / 2; break;
            case VAlign::baseline: y -= b.last_baseline; break;
            case VAlign::center_baseline: y -= b.first_baseline / 2; break;
        }
        return {x, y};
    }
    const double a = rotation * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    double minx = inf_v, maxx = -inf_v, miny = inf_v, maxy = -inf_v;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {b.width, 0.0}, {0.0, b.height}, {b.width, b.height}}) {
        const double rx = x * c + y * s, ry = -x * s + y * c;
        minx = std::min(minx, rx);
        maxx = std::max(maxx, rx);
        miny = std::min(miny, ry);
        maxy = std::max(maxy, ry);
    }
    const double bx = ha == HAlign::left ? minx : ha == HAlign::center ? (minx + maxx) / 2 : maxx;
    const double by = va == VAlign::top                                     ? miny
                      : (va == VAlign::bottom || va == VAlign::baseline)    ? maxy
                                                                            : (miny + maxy) / 2;
    return {anchor.x - bx, anchor.y - by};
}

TextAlign multi_align_for(HAlign ha) {
    return ha == HAlign::left ? TextAlign::left : ha == HAlign::center ? TextAlign::center : TextAlign::right;
}

double size_or_base(double size) { return size > 0 ? size : plot_style().font_size_pt; }

Color faded(Color c, double alpha) { return with_alpha(c, alpha); }

// Data artists --------------------------------------------------------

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

void draw_artist(Emitter& em, const Frame& f, const Artist& artist) {
    const Rect clip = f.rect();
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Line>) {
                const Color c = faded(a.style.color.value_or(Color{}), a.style.alpha);
                Path p;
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
                if (a.marker != Marker::none && a.x_coord == Coord::data && a.y_coord == Coord::data)
                    draw_marker_set(em, f, a.x, a.y, a.marker, a.marker_size, c, c, 1.0, clip);
            } else if constexpr (std::is_same_v<T, Scatter>) {
                const MarkerStyle& s = a.style;
                const Color face = faded(s.face.value_or(Color{}), s.alpha);
                const Color edge = faded(s.edge.value_or(s.face.value_or(Color{})), s.alpha);
                draw_marker_set(em, f, a.x, a.y, s.marker, std::sqrt(std::max(s.size, 0.0)), face, edge,
                                s.edge_width, clip);
            } else if constexpr (std::is_same_v<T, ErrorBar>) {
                const StrokeStyle bar{faded(a.bar_color, a.alpha), a.bar_width, {}, LineCap::butt, LineJoin::miter};
                const StrokeStyle cap{faded(a.bar_color, a.alpha), a.cap_thickness, {}, LineCap::butt, LineJoin::miter};
                Path bars, caps;
                for (std::size_t i = 0; i < a.x.size() && i < a.y.size(); ++i) {
                    const double lo = a.y[i] - (i < a.err_low.size() ? a.err_low[i] : 0.0);
                    const double hi = a.y[i] + (i < a.err_high.size() ? a.err_high[i] : 0.0);
                    const double x = f.px(a.x[i], Coord::data);
                    const double ylo = f.py(lo, Coord::data), yhi = f.py(hi, Coord::data);
                    if (!std::isfinite(x)) continue;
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
                draw_marker_set(em, f, a.x, a.y, a.marker, a.marker_size, faded(a.marker_face, a.alpha),
                                faded(a.marker_edge, a.alpha), a.marker_edge_width, clip);
            } else if constexpr (std::is_same_v<T, FillBetween>) {
                const Color c = faded(a.color.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{c, a.edge_width, {}, LineCap::butt, LineJoin::round};
                // One polygon per run of points where both curves are finite.
                std::size_t i = 0;
                const std::size_t n = std::min({a.x.size(), a.y1.size(), a.y2.size()});
                auto ok = [&](std::size_t k) {
                    return std::isfinite(f.px(a.x[k], Coord::data)) && std::isfinite(f.py(a.y1[k], Coord::data)) &&
                           std::isfinite(f.py(a.y2[k], Coord::data));
                };
                while (i < n) {
                    while (i < n && !ok(i)) ++i;
                    std::size_t j = i;
                    while (j < n && ok(j)) ++j;
                    if (j > i) {
                        Path p;
                        p.move_to(f.px(a.x[i], Coord::data), f.py(a.y1[i], Coord::data));
                        for (std::size_t k = i + 1; k < j; ++k) p.line_to(f.px(a.x[k], Coord::data), f.py(a.y1[k], Coord::data));
                        for (std::size_t k = j; k-- > i;) p.line_to(f.px(a.x[k], Coord::data), f.py(a.y2[k], Coord::data));
                        p.close();
                        em.path(std::move(p), c, edge, clip);
                    }
                    i = j;
                }
            } else if constexpr (std::is_same_v<T, Bars>) {
                const Color face = faded(a.face.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                for (std::size_t i = 0; i < a.left.size(); ++i) {
                    const double x0 = f.px(a.left[i], Coord::data), x1 = f.px(a.left[i] + a.width[i], Coord::data);
                    const double y0 = f.py(a.bottom[i] + a.height[i], Coord::data), y1 = f.py(a.bottom[i], Coord::data);
                    if (!std::isfinite(x0 + x1 + y0 + y1)) continue;
                    em.path(rect_path(x0, std::min(y0, y1), x1, std::max(y0, y1)), face, edge, clip);
                }
            } else if constexpr (std::is_same_v<T, Polygon>) {
                Path p;
                for (std::size_t i = 0; i < a.x.size() && i < a.y.size(); ++i) {
                    const double x = f.px(a.x[i], Coord::data), y = f.py(a.y[i], Coord::data);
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
                    const double pad = bx.pad * size;
                    Path frame = bx.rounded ? rounded_rect_path(origin.x - pad, origin.y - pad, origin.x + block.width + pad,
                                                                origin.y + block.height + pad, pad)
                                            : rect_path(origin.x - pad, origin.y - pad, origin.x + block.width + pad,
                                                        origin.y + block.height + pad);
                    std::optional<StrokeStyle> edge;
                    if (bx.edge_width > 0) edge = StrokeStyle{faded(bx.edge, bx.alpha), bx.edge_width, {}, LineCap::butt, LineJoin::miter};
                    em.path(std::move(frame), faded(bx.face, bx.alpha), edge);
                }
                em.text(std::move(block), origin, a.style.rotation, a.style.color);
            }
        },
        artist);
}

// Legend ---------------------------------------------------------------

void draw_legend_handle(Emitter& em, const Artist& look, double x0, double yc, double w, double h) {
    const double xc = x0 + w / 2;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Line>) {
                const Color c = faded(a.style.color.value_or(Color{}), a.style.alpha);
                if (a.style.dash != Dash::none) {
                    Path p;
                    p.move_to(x0, yc);
                    p.line_to(x0 + w, yc);
                    em.path(std::move(p), std::nullopt, line_stroke(c, a.style.width, a.style.dash));
                }
                if (a.marker != Marker::none)
                    em.path(marker_path(a.marker, xc, yc, a.marker_size), c, std::nullopt);
            } else if constexpr (std::is_same_v<T, Scatter>) {
                const MarkerStyle& s = a.style;
                std::optional<StrokeStyle> stroke;
                if (s.edge_width > 0)
                    stroke = StrokeStyle{faded(s.edge.value_or(s.face.value_or(Color{})), s.alpha), s.edge_width, {},
                                         LineCap::butt, LineJoin::miter};
                em.path(marker_path(s.marker, xc, yc, std::sqrt(std::max(s.size, 0.0))),
                        faded(s.face.value_or(Color{}), s.alpha), stroke);
            } else if constexpr (std::is_same_v<T, ErrorBar>) {
                const double half = h * 0.8;  // bar reaches a little beyond the handle box
                Path bar;
                bar.move_to(xc, yc - half);
                bar.line_to(xc, yc + half);
                em.path(std::move(bar), std::nullopt,
                        StrokeStyle{faded(a.bar_color, a.alpha), a.bar_width, {}, LineCap::butt, LineJoin::miter});
                Path caps;
                for (double y : {yc - half, yc + half}) {
                    caps.move_to(xc - a.cap_size, y);
                    caps.line_to(xc + a.cap_size, y);
                }
                em.path(std::move(caps), std::nullopt,
                        StrokeStyle{faded(a.bar_color, a.alpha), a.cap_thickness, {}, LineCap::butt, LineJoin::miter});
                if (a.marker != Marker::none)
                    em.path(marker_path(a.marker, xc, yc, a.marker_size), faded(a.marker_face, a.alpha),
                            StrokeStyle{faded(a.marker_edge, a.alpha), a.marker_edge_width, {}, LineCap::butt,
                                        LineJoin::miter});
            } else if constexpr (std::is_same_v<T, FillBetween>) {
                const Color c = faded(a.color.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0) edge = StrokeStyle{c, a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), c, edge);
            } else if constexpr (std::is_same_v<T, Bars>) {
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0)
                    edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), faded(a.face.value_or(Color{}), a.alpha), edge);
            } else if constexpr (std::is_same_v<T, Polygon>) {
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0)
                    edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), faded(a.face, a.alpha), edge);
            }
        },
        look);
}

void draw_legend(Emitter& em, const Frame& f, const Axes& ax, const LegendStyle& ls) {
    const std::vector<LegendEntry> entries = ls.entries.empty() ? collect_legend_entries(ax) : ls.entries;
    if (entries.empty()) return;
    const double fs = size_or_base(ls.font_size);
    const int cols = std::max(1, ls.columns);
    const std::size_t rows = (entries.size() + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols);
    std::vector<TextBlock> texts;
    for (const auto& e : entries) texts.push_back(layout_text(e.label, {.size_pt = fs}));
    const double handle_w = ls.handle_length * fs;
    const double handle_h = ls.handle_height * fs;
    // Row heights: the taller of text and handle, rows aligned across columns.
    std::vector<double> row_h(rows, handle_h);
    std::vector<double> col_w(static_cast<std::size_t>(cols), 0.0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t r = k % rows, c = k / rows;
        row_h[r] = std::max(row_h[r], texts[k].height);
        col_w[c] = std::max(col_w[c], handle_w + ls.handle_text_pad * fs + texts[k].width);
    }
    double content_w = 0;
    for (std::size_t c = 0; c < col_w.size(); ++c) content_w += col_w[c] + (c ? ls.column_spacing * fs : 0.0);
    double content_h = 0;
    for (std::size_t r = 0; r < rows; ++r) content_h += row_h[r] + (r ? ls.label_spacing * fs : 0.0);
    const double pad = ls.border_pad * fs;
    const double box_w = content_w + 2 * pad, box_h = content_h + 2 * pad;
    const double gap = ls.border_axes_pad * fs;
    double bx = f.x1 - gap - box_w, by = f.y0 + gap;
    switch (ls.loc) {
        case LegendLoc::best_upper_right:
        case LegendLoc::upper_right: break;
        case LegendLoc::upper_left: bx = f.x0 + gap; break;
        case LegendLoc::lower_left: bx = f.x0 + gap; by = f.y1 - gap - box_h; break;
        case LegendLoc::lower_right: by = f.y1 - gap - box_h; break;
        case LegendLoc::center_right: by = (f.y0 + f.y1 - box_h) / 2; break;
    }
    if (ls.frame) {
        Path frame = ls.rounded ? rounded_rect_path(bx, by, bx + box_w, by + box_h, 0.2 * fs)
                                : rect_path(bx, by, bx + box_w, by + box_h);
        std::optional<StrokeStyle> edge;
        if (ls.edge_width > 0)
            edge = StrokeStyle{faded(ls.edge, ls.frame_alpha), ls.edge_width, {}, LineCap::butt, LineJoin::miter};
        em.path(std::move(frame), faded(ls.face, ls.frame_alpha), edge);
    }
    std::vector<double> row_top(rows);
    double y = by + pad;
    for (std::size_t r = 0; r < rows; ++r) {
        row_top[r] = y;
        y += row_h[r] + ls.label_spacing * fs;
    }
    double x = bx + pad;
    std::vector<double> col_left(static_cast<std::size_t>(cols));
    for (std::size_t c = 0; c < col_left.size(); ++c) {
        col_left[c] = x;
        x += col_w[c] + ls.column_spacing * fs;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t r = k % rows, c = k / rows;
        TextBlock& t = texts[k];
        // Text centred in its row; the handle sits 0.35 font sizes above the text's baseline.
        const double text_top = row_top[r] + (row_h[r] - t.height) / 2;
        const double baseline = text_top + t.first_baseline;
        draw_legend_handle(em, entries[k].look, col_left[c], baseline - handle_h / 2, handle_w, handle_h);
        em.text(std::move(t), {col_left[c] + handle_w + ls.handle_text_pad * fs, text_top}, 0.0, Color{0, 0, 0, 1});
    }
}

// Axis decoration --------------------------------------------------------

double tick_outside(const TickStyle& t) {
    if (!t.visible) return 0.0;
    return t.direction == TickDir::out ? t.length : t.direction == TickDir::inout ? t.length / 2 : 0.0;
}

void draw_ticks(Emitter& em, const Frame& f, const TickSet& ts, const Axis& axis, bool is_x, Rect& label_box) {
    auto draw_marks = [&](const std::vector<double>& values, const TickStyle& st) {
        if (!st.visible || st.length <= 0) return;
        Path p;
        const double out = tick_outside(st);
        const double in = st.length - out;
        for (double v : values) {
            if (is_x) {
                const double x = f.px(v, Coord::data);
                p.move_to(x, f.y1 - in);
                p.line_to(x, f.y1 + out);
            } else {
                const double y = f.py(v, Coord::data);
                p.move_to(f.x0 + in, y);
                p.line_to(f.x0 - out, y);
            }
        }
        em.path(std::move(p), std::nullopt, StrokeStyle{st.color, st.width, {}, LineCap::butt, LineJoin::miter});
    };
    draw_marks(ts.minor, axis.minor);
    draw_marks(ts.major, axis.major);

    const TickStyle& st = axis.major;
    const double size = size_or_base(st.label_size);
    const double gap = tick_outside(st) + st.pad;
    for (std::size_t i = 0; i < ts.major.size(); ++i) {
        if (i >= ts.labels.size() || ts.labels[i].empty()) continue;
        TextBlock b = layout_text(ts.labels[i], {.size_pt = size, .weight = axis.tick_label_weight});
        Point anchor;
        HAlign ha;
        VAlign va;
        if (is_x) {
            anchor = {f.px(ts.major[i], Coord::data), f.y1 + gap};
            ha = axis.tick_label_ha.value_or(HAlign::center);
            va = VAlign::top;
        } else {
            anchor = {f.x0 - gap, f.py(ts.major[i], Coord::data)};
            ha = axis.tick_label_ha.value_or(HAlign::right);
            va = VAlign::center_baseline;
        }
        const Point origin = align_block(b, anchor, ha, va, axis.tick_label_rotation);
        TextCommand probe{b, origin, axis.tick_label_rotation, Color{}};
        if (auto e = command_extent(probe)) {
            label_box.x0 = std::min(label_box.x0, e->x0);
            label_box.y0 = std::min(label_box.y0, e->y0);
            label_box.x1 = std::max(label_box.x1, e->x1);
            label_box.y1 = std::max(label_box.y1, e->y1);
        }
        em.text(std::move(b), origin, axis.tick_label_rotation, st.color);
    }
    // The labels' common factor: at the right end below the x tick labels, at
    // the top above the y axis.
    if (!ts.multiplier.empty() && !ts.labels.empty()) {
        TextBlock b = layout_text(ts.multiplier, {.size_pt = size});
        const Point origin = is_x ? align_block(b, {f.x1, label_box.y1 + MULTIPLIER_PAD_PT}, HAlign::right,
                                                VAlign::top, 0.0)
                                  : align_block(b, {f.x0, f.y0 - MULTIPLIER_PAD_PT}, HAlign::left,
                                                VAlign::bottom, 0.0);
        if (is_x) {
            TextCommand probe{b, origin, 0.0, Color{}};
            if (auto e = command_extent(probe)) label_box.y1 = std::max(label_box.y1, e->y1);
        }
        em.text(std::move(b), origin, 0.0, st.color);
    }
}

void draw_grid(Emitter& em, const Frame& f, const std::vector<double>& values, const GridStyle& g, bool is_x) {
    Path p;
    for (double v : values) {
        if (is_x) {
            const double x = f.px(v, Coord::data);
            p.move_to(x, f.y0);
            p.line_to(x, f.y1);
        } else {
            const double y = f.py(v, Coord::data);
            p.move_to(f.x0, y);
            p.line_to(f.x1, y);
        }
    }
    StrokeStyle s = line_stroke(faded(g.color, g.alpha), g.width, g.dash);
    em.path(std::move(p), std::nullopt, s, f.rect());
}

void draw_axes(Scene& scene, const Figure& fig, const Axes& ax, int index) {
    Emitter em(scene, index);
    const PlotStyle& style = plot_style();
    const double fw = fig.width_in * POINTS_PER_INCH, fh = fig.height_in * POINTS_PER_INCH;
    Frame f{ax.left * fw, fh - (ax.bottom + ax.height) * fh, (ax.left + ax.width) * fw, fh - ax.bottom * fh,
            fw, fh, {}, {}};
    DataRange xr, yr;
    collect_ranges(ax, xr, yr);
    f.xv = make_view(ax.x, xr);
    f.yv = make_view(ax.y, yr);
    const TickSet xt = make_ticks(ax.x, f.xv, f.x1 - f.x0, true);
    const TickSet yt = make_ticks(ax.y, f.yv, f.y1 - f.y0, false);

    // Background first; then everything by z-order, in order of adding within
    // equal z-order: grid lines, artists, spines, axis decoration, title, legend.
    em.path(rect_path(f.x0, f.y0, f.x1, f.y1), ax.face, std::nullopt);

    struct Item {
        double z;
        std::function<void()> draw;
    };
    std::vector<Item> items;
    auto add_grid = [&](const Axis& axis, const TickSet& ts, bool is_x) {
        if (axis.minor_grid.visible)
            items.push_back({axis.minor_grid.zorder, [&, is_x] { draw_grid(em, f, ts.minor, axis.minor_grid, is_x); }});
        if (axis.major_grid.visible)
            items.push_back({axis.major_grid.zorder, [&, is_x] { draw_grid(em, f, ts.major, axis.major_grid, is_x); }});
    };
    add_grid(ax.x, xt, true);
    add_grid(ax.y, yt, false);
    for (const Artist& a : ax.artists) {
        const double z = std::visit(
            [](const auto& art) -> double {
                using T = std::decay_t<decltype(art)>;
                if constexpr (std::is_same_v<T, Line> || std::is_same_v<T, Scatter> || std::is_same_v<T, Text>)
                    return art.style.zorder;
                else
                    return art.zorder;
            },
            a);
        items.push_back({z, [&] { draw_artist(em, f, a); }});
    }
    items.push_back({2.5, [&] {
                         // Frame lines with square caps so that the corners close.
                         auto spine = [&](const Spine& s, double x0, double y0, double x1, double y1) {
                             if (!s.visible) return;
                             Path p;
                             p.move_to(x0, y0);
                             p.line_to(x1, y1);
                             const double w = s.width > 0 ? s.width : style.axes_linewidth_pt;
                             em.path(std::move(p), std::nullopt,
                                     StrokeStyle{s.color, w, {}, LineCap::square, LineJoin::miter});
                         };
                         spine(ax.spine_left, f.x0, f.y1, f.x0, f.y0);
                         spine(ax.spine_right, f.x1, f.y1, f.x1, f.y0);
                         spine(ax.spine_bottom, f.x0, f.y1, f.x1, f.y1);
                         spine(ax.spine_top, f.x0, f.y0, f.x1, f.y0);
                     }});
    items.push_back({2.5, [&] {
                         Rect xbox{inf_v, f.y1 + tick_outside(ax.x.major), -inf_v, f.y1 + tick_outside(ax.x.major)};
                         Rect ybox{f.x0 - tick_outside(ax.y.major), inf_v, f.x0 - tick_outside(ax.y.major), -inf_v};
                         draw_ticks(em, f, xt, ax.x, true, xbox);
                         draw_ticks(em, f, yt, ax.y, false, ybox);
                         if (!ax.x.label.text.empty()) {
                             const AxisLabel& l = ax.x.label;
                             TextBlock b = layout_text(l.text, {.size_pt = size_or_base(l.size), .weight = l.weight,
                                                                .multi_align = TextAlign::center});
                             const Point o = align_block(b, {(f.x0 + f.x1) / 2, xbox.y1 + l.pad}, HAlign::center,
                                                         VAlign::top, 0.0);
                             em.text(std::move(b), o, 0.0, Color{0, 0, 0, 1});
                         }
                         if (!ax.y.label.text.empty()) {
                             const AxisLabel& l = ax.y.label;
                             TextBlock b = layout_text(l.text, {.size_pt = size_or_base(l.size), .weight = l.weight,
                                                                .multi_align = TextAlign::center});
                             const Point o = align_block(b, {ybox.x0 - l.pad, (f.y0 + f.y1) / 2}, HAlign::right,
                                                         VAlign::center, 90.0);
                             em.text(std::move(b), o, 90.0, Color{0, 0, 0, 1});
                         }
                     }});
    if (!ax.title.text.empty()) {
        items.push_back({3.0, [&] {
                             const Title& t = ax.title;
                             const double size = t.size > 0 ? t.size : 1.2 * style.font_size_pt;
                             TextBlock b = layout_text(t.text, {.size_pt = size, .weight = t.weight,
                                                                .multi_align = TextAlign::center});
                             const Point o = align_block(b, {(f.x0 + f.x1) / 2, f.y0 - t.pad}, HAlign::center,
                                                         VAlign::baseline, 0.0);
                             em.text(std::move(b), o, 0.0, Color{0, 0, 0, 1});
                         }});
    }
    if (ax.legend) items.push_back({ax.legend->zorder, [&] { draw_legend(em, f, ax, *ax.legend); }});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.z < b.z; });
    for (auto& it : items) it.draw();
}

Rect unite_extents(const Scene& scene, int only_owner, bool all) {
    Rect r{inf_v, inf_v, -inf_v, -inf_v};
    for (std::size_t i = 0; i < scene.commands.size(); ++i) {
        if (!all && scene.owner[i] != only_owner) continue;
        if (auto e = command_extent(scene.commands[i])) {
            r.x0 = std::min(r.x0, e->x0);
            r.y0 = std::min(r.y0, e->y0);
            r.x1 = std::max(r.x1, e->x1);
            r.y1 = std::max(r.y1, e->y1);
        }
    }
    if (r.x0 > r.x1) return {0, 0, scene.width_pt, scene.height_pt};
    return r;
}

}  // namespace

Scene build_scene(const Figure& fig) {
    Scene scene;
    scene.width_pt = fig.width_in * POINTS_PER_INCH;
    scene.height_pt = fig.height_in * POINTS_PER_INCH;
    scene.background = fig.face;
    for (std::size_t i = 0; i < fig.axes.size(); ++i) draw_axes(scene, fig, *fig.axes[i], static_cast<int>(i));
    return scene;
}

Rect scene_bbox(const Scene& scene) { return unite_extents(scene, 0, true); }

Rect axes_bbox(const Scene& scene, int axes_index) { return unite_extents(scene, axes_index, false); }

void tight_layout(Figure& fig, double pad) {
    if (fig.axes.empty()) return;
    const Scene scene = build_scene(fig);
    const double fw = scene.width_pt, fh = scene.height_pt;
    const double pad_pt = pad * plot_style().font_size_pt;
    const int rows = fig.axes.front()->rows, cols = fig.axes.front()->cols;
    // Overflow of each panel's decoration beyond its frame, in points.
    std::vector<double> left(static_cast<std::size_t>(rows * cols), 0.0), right(left), top(left), bottom(left);
    for (std::size_t i = 0; i < fig.axes.size(); ++i) {
        const Axes& ax = *fig.axes[i];
        if (ax.row >= rows || ax.col >= cols) continue;
        const Rect bb = axes_bbox(scene, static_cast<int>(i));
        const double x0 = ax.left * fw, x1 = (ax.left + ax.width) * fw;
        const double y0 = fh - (ax.bottom + ax.height) * fh, y1 = fh - ax.bottom * fh;
        const auto k = static_cast<std::size_t>(ax.row * cols + ax.col);
        left[k] = std::max(left[k], x0 - bb.x0);
        right[k] = std::max(right[k], bb.x1 - x1);
        top[k] = std::max(top[k], y0 - bb.y0);
        bottom[k] = std::max(bottom[k], bb.y1 - y1);
    }
    auto at = [&](const std::vector<double>& v, int r, int c) { return v[static_cast<std::size_t>(r * cols + c)]; };
    double m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, gap_x = 0, gap_y = 0;
    for (int r = 0; r < rows; ++r) {
        m_left = std::max(m_left, at(left, r, 0));
        m_right = std::max(m_right, at(right, r, cols - 1));
        for (int c = 1; c < cols; ++c) gap_x = std::max(gap_x, at(right, r, c - 1) + at(left, r, c));
    }
    for (int c = 0; c < cols; ++c) {
        m_top = std::max(m_top, at(top, 0, c));
        m_bottom = std::max(m_bottom, at(bottom, rows - 1, c));
        for (int r = 1; r < rows; ++r) gap_y = std::max(gap_y, at(bottom, r - 1, c) + at(top, r, c));
    }
    SubplotParams p = fig.params;
    p.left = (m_left + pad_pt) / fw;
    p.right = 1.0 - (m_right + pad_pt) / fw;
    p.bottom = (m_bottom + pad_pt) / fh;
    p.top = 1.0 - (m_top + pad_pt) / fh;
    if (cols > 1) {
        const double gx = (gap_x + pad_pt) / fw;
        const double w = (p.right - p.left - gx * (cols - 1)) / cols;
        p.wspace = gx / w;
    }
    if (rows > 1) {
        const double gy = (gap_y + pad_pt) / fh;
        const double h = (p.top - p.bottom - gy * (rows - 1)) / rows;
        p.hspace = gy / h;
    }
    if (p.left < p.right && p.bottom < p.top) subplots_adjust(fig, p);
}

}  // namespace mst::plot
