// The drawing primitives and the scene: paths, drawing a scene in order, command extents.
#include "plot/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace mst::plot {

void Path::move_to(double x, double y) {
    ops.push_back(Op::move);
    pts.push_back({x, y});
}

void Path::line_to(double x, double y) {
    ops.push_back(Op::line);
    pts.push_back({x, y});
}

void Path::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    ops.push_back(Op::curve);
    pts.push_back({x1, y1});
    pts.push_back({x2, y2});
    pts.push_back({x3, y3});
}

void Path::close() { ops.push_back(Op::close); }

// Later commands are drawn after earlier ones. A third alternative in Command would need its own
// branch, since std::get throws std::bad_variant_access on it.
void render_scene(const Scene& scene, Renderer& renderer) {
    for (const Command& cmd : scene.commands) {
        if (const auto* p = std::get_if<PathCommand>(&cmd))
            renderer.draw_path(*p);
        else
            renderer.draw_text(std::get<TextCommand>(cmd));
    }
}

std::optional<Rect> command_extent(const Command& cmd) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inside out, so the first point added sets both corners; if none is added, x0 stays
    // above x1, which marks the box as empty.
    Rect r{inf, inf, -inf, -inf};
    auto add = [&](double x, double y) {
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x);
        r.y1 = std::max(r.y1, y);
    };
    if (const auto* p = std::get_if<PathCommand>(&cmd)) {
        const bool visible_fill = p->fill && p->fill->a > 0;
        const bool visible_stroke = p->stroke && p->stroke->color.a > 0 && p->stroke->width > 0;
        if (!visible_fill && !visible_stroke) return std::nullopt;
        // A Bézier curve stays within the hull of its control points, so this box may be larger
        // than the curve but not smaller.
        for (const Point& pt : p->path.pts)
            if (std::isfinite(pt.x) && std::isfinite(pt.y)) add(pt.x, pt.y);
        if (r.x0 > r.x1) return std::nullopt;
        if (visible_stroke) {
            const double h = p->stroke->width / 2.0;
            r = {r.x0 - h, r.y0 - h, r.x1 + h, r.y1 + h};
        }
        if (p->clip) {
            r = {std::max(r.x0, p->clip->x0), std::max(r.y0, p->clip->y0), std::min(r.x1, p->clip->x1),
                 std::min(r.y1, p->clip->y1)};
            // Strict comparisons keep a box of zero width or height, such as that of a filled path
            // touching the clip's edge.
            if (r.x0 > r.x1 || r.y0 > r.y1) return std::nullopt;
        }
        return r;
    }
    const auto& t = std::get<TextCommand>(cmd);
    if (t.block.runs.empty()) return std::nullopt;
    const Rect e = text_extent(t.block);
    const double a = t.rotation * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // Any corner can become an extreme once turned, so all four are added. As y grows downwards,
    // 90 degrees (c = 0, s = 1) takes corner (10, 0) to 10 points above the origin.
    for (const auto& [x, y] : {std::pair{e.x0, e.y0}, {e.x1, e.y0}, {e.x0, e.y1}, {e.x1, e.y1}})
        add(t.origin.x + x * c + y * s, t.origin.y - x * s + y * c);
    return r;
}

// Touching the edge of r counts as inside, and so does a path without points.
bool path_inside(const Path& p, double stroke_width, const Rect& r) {
    const double h = stroke_width / 2;
    for (const Point& pt : p.pts)
        if (pt.x - h < r.x0 || pt.x + h > r.x1 || pt.y - h < r.y0 || pt.y + h > r.y1) return false;
    return true;
}

}  // namespace mst::plot
