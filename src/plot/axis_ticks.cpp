// The ticks of one axis of an axes: which ticks and labels its view shows,
// and drawing their marks and labels on the frame.
#include "plot/axis_ticks.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "plot/style.hpp"
#include "plot/ticks.hpp"

namespace mst::plot {
namespace {

// Distance between the tick labels or the frame and the multiplier text.
constexpr double MULTIPLIER_PAD_PT = 3.0;

// Compares on the transformed scale and orders the limits first, so an inverted axis works as
// well. The tolerance is a billionth of the span, which keeps a tick that rounding pushed just
// past a limit.
bool within(const AxisView& v, double t) {
    const double ft = forward(v.scale, t);
    const double lo = std::min(v.tlo, v.thi), hi = std::max(v.tlo, v.thi);
    const double tol = (hi - lo) * 1e-9;
    return std::isfinite(ft) && ft >= lo - tol && ft <= hi + tol;
}

}  // namespace

// Fixed positions win over automatic ones on either scale. Labels stay parallel to the major ticks
// by index, which draw_ticks relies on. Minor ticks come last because the linear ones are derived
// from the majors.
TickSet make_ticks(const Axis& axis, const AxisView& view, double length_pt, bool is_x) {
    TickSet ts;
    const PlotStyle& st = plot_style();
    const double label_size = axis.major.label_size > 0 ? axis.major.label_size : st.font_size_pt;
    // Roughly how many labels fit, allowing three label sizes per tick along x, where text runs
    // along the axis, and two along y. With 10-point labels, 300 points give 10 on x and 15 on y,
    // before the limit of 9 below.
    const int space = std::max(1, static_cast<int>(std::floor(length_pt / (label_size * (is_x ? 3.0 : 2.0)))));
    if (!axis.tick_positions.empty()) {
        for (std::size_t i = 0; i < axis.tick_positions.size(); ++i) {
            if (!within(view, axis.tick_positions[i])) continue;
            ts.major.push_back(axis.tick_positions[i]);
            // Looked up by the original index, so dropping a position outside the view does not
            // shift the labels. A position without a label gets an empty string, and draw_ticks
            // then draws its mark alone.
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
        // The labels can share one factor, so they are made together, after ticks outside the view
        // are gone.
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
            // Steps of 1 or 5 times a power of ten split into five, others into four: a step of
            // 0.5 gives minor ticks 0.1 apart, a step of 0.2 gives 0.05.
            const int n = (std::abs(mant - 1) < 1e-9 || std::abs(mant - 5) < 1e-9) ? 5 : 4;
            const double ms = step / n;
            // Starts at the multiple of ms at or below the lower limit, so minor ticks also appear
            // before the first major one. From 0.13 with ms = 0.05 it starts at 0.1, which
            // within() drops.
            const double start = std::floor(std::min(view.lo, view.hi) / ms) * ms;
            for (double t = start; t <= std::max(view.lo, view.hi) + ms * 1e-9; t += ms) {
                // Repeated adding leaves t slightly off, so majors are matched within a millionth
                // of a minor step rather than exactly.
                const bool on_major = std::any_of(ts.major.begin(), ts.major.end(),
                                                  [&](double m) { return std::abs(m - t) < ms * 1e-6; });
                if (!on_major && within(view, t)) ts.minor.push_back(t);
            }
        }
    }
    return ts;
}

// A length of 4 gives 4 for out, 2 for inout and 0 for in; a hidden tick takes no room.
double tick_outside(const TickStyle& t) {
    if (!t.visible) return 0.0;
    return t.direction == TickDir::out ? t.length : t.direction == TickDir::inout ? t.length / 2 : 0.0;
}

void draw_ticks(Emitter& em, const Frame& f, const TickSet& ts, const Axis& axis, bool is_x, Rect& label_box) {
    auto draw_marks = [&](const std::vector<double>& values, const TickStyle& st) {
        if (!st.visible || st.length <= 0) return;
        Path p;
        const double out = tick_outside(st);
        // The rest of the length points into the frame: up from the bottom edge f.y1, or right
        // from the left edge f.x0.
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
    // Labels keep clear of the outward part of the major marks. With hidden marks they are still
    // drawn, at the pad alone.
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
        // Measures a copy with the label's rotation, because b itself is moved into the emitter
        // below.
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
        // On x this needs label_box.y1 as the loop left it, so that the factor sits below the
        // lowest label, rotated ones included.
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

}  // namespace mst::plot
