// Building the scene of a figure: per axes its background, then grids,
// artists, spines, ticks with axis labels, title and legend by z-order; and
// the bounding boxes of what a scene draws.
#include "plot/scene.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plot/artists.hpp"
#include "plot/axis_ticks.hpp"
#include "plot/emitter.hpp"
#include "plot/frame.hpp"
#include "plot/grid.hpp"
#include "plot/legend.hpp"
#include "plot/limits.hpp"
#include "plot/shapes.hpp"
#include "plot/style.hpp"

namespace mst::plot {
namespace {

// Seeds boxes inside out (x0 at +inf, x1 at -inf): the first min or max against a real edge
// replaces it, and a box still inside out shows that nothing was added.
constexpr double inf_v = std::numeric_limits<double>::infinity();

// Works in two phases: frame, views and ticks are computed first, then everything but the
// background is queued as a closure with its z-order, sorted and run. The closures refer to the
// locals of this function (em, f, xt, yt, style), so they must run before it returns.
void draw_axes(Scene& scene, const Figure& fig, const Axes& ax, int index) {
    Emitter em(scene, index);
    const PlotStyle& style = plot_style();
    const double fw = fig.width_in * POINTS_PER_INCH, fh = fig.height_in * POINTS_PER_INCH;
    // Axes positions are fractions of the figure measured from its bottom, while scene y grows
    // downwards, so y is flipped: in a figure 100 points high, bottom 0.1 and height 0.8 give y0 =
    // 10 (top edge) and y1 = 90 (bottom edge).
    Frame f{ax.left * fw, fh - (ax.bottom + ax.height) * fh, (ax.left + ax.width) * fw, fh - ax.bottom * fh,
            fw, fh, {}, {}};
    DataRange xr, yr;
    // The order matters: the data ranges feed the views, and the ticks need the finished view
    // together with the frame's length in points.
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
    // The queued closures outlive this call. They may refer to the axis and tick set, which live
    // on in the caller, but is_x is a parameter by value and must be copied. Minor lines are
    // queued before major ones, so at equal z-order the major lines are drawn over them.
    auto add_grid = [&](const Axis& axis, const TickSet& ts, bool is_x) {
        if (axis.minor_grid.visible)
            items.push_back({axis.minor_grid.zorder, [&, is_x] { draw_grid(em, f, ts.minor, axis.minor_grid, is_x); }});
        if (axis.major_grid.visible)
            items.push_back({axis.major_grid.zorder, [&, is_x] { draw_grid(em, f, ts.major, axis.major_grid, is_x); }});
    };
    add_grid(ax.x, xt, true);
    add_grid(ax.y, yt, false);
    for (const Artist& a : ax.artists) {
        // Lines, scatters and texts keep their z-order inside their style, the other artists
        // directly. A new artist type must have a zorder member of its own or be added to this
        // test, or the visit does not compile.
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
    // The frame shares z-order 2.5 with the ticks and labels queued next, so it is drawn before
    // them. An artist at exactly 2.5 was queued earlier and lies under the frame; one at 2.6 lies
    // over it.
    items.push_back({2.5, [&] {
                         // Frame lines with square caps so that the corners close.
                         auto spine = [&](const Spine& s, double x0, double y0, double x1, double y1) {
                             if (!s.visible) return;
                             Path p;
                             p.move_to(x0, y0);
                             p.line_to(x1, y1);
                             // A spine width of 0 or less means the process-wide default, not an
                             // invisible line; hiding a spine is done through its visible flag.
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
                         // Both boxes start flat at the outer end of the major ticks and inside
                         // out along the axis. The axis labels are placed from them after
                         // draw_ticks, so the ticks come first. If xbox.y1 stays at its start,
                         // with f.y1 = 90, ticks reaching out 3.5 and a pad of 4, the x label's
                         // top is at 97.5.
                         Rect xbox{inf_v, f.y1 + tick_outside(ax.x.major), -inf_v, f.y1 + tick_outside(ax.x.major)};
                         Rect ybox{f.x0 - tick_outside(ax.y.major), inf_v, f.x0 - tick_outside(ax.y.major), -inf_v};
                         draw_ticks(em, f, xt, ax.x, true, xbox);
                         draw_ticks(em, f, yt, ax.y, false, ybox);
                         if (!ax.x.label.text.empty()) {
                             const AxisLabel& l = ax.x.label;
                             TextBlock b = layout_text(l.text, {.size_pt = size_or_base(l.size), .weight = l.weight,
                                                                .multi_align = TextAlign::center});
                             // The origin is computed in a statement of its own because the next
                             // one moves the block away; within a single call the order of the two
                             // would not be guaranteed.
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
        // Without a size of its own the title is 1.2 times the base size, 12 points for a base of
        // 10. Its baseline, not its bottom edge, sits t.pad above the frame, so descenders reach
        // into the pad.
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
    // Queued last, so the legend covers whatever shares its z-order.
    if (ax.legend) items.push_back({ax.legend->zorder, [&] { draw_legend(em, f, ax, *ax.legend); }});
    // The sort must be stable: the order of queuing decides between equal z-orders, as for the
    // frame and the ticks, both at 2.5.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.z < b.z; });
    for (auto& it : items) it.draw();
}

// Unites the extents of the commands whose owner is only_owner, or of the whole scene when `all`
// is set, which makes only_owner meaningless. Relies on scene.owner running parallel to
// scene.commands, one entry for each command.
Rect unite_extents(const Scene& scene, int only_owner, bool all) {
    Rect r{inf_v, inf_v, -inf_v, -inf_v};
    for (std::size_t i = 0; i < scene.commands.size(); ++i) {
        if (!all && scene.owner[i] != only_owner) continue;
        // A command without an extent is skipped and leaves the box as it was.
        if (auto e = command_extent(scene.commands[i])) {
            r.x0 = std::min(r.x0, e->x0);
            r.y0 = std::min(r.y0, e->y0);
            r.x1 = std::max(r.x1, e->x1);
            r.y1 = std::max(r.y1, e->y1);
        }
    }
    // Nothing contributed, so the box is still inside out and the full page stands in for it. An
    // axes index that owns no commands therefore yields the page, not an empty box.
    if (r.x0 > r.x1) return {0, 0, scene.width_pt, scene.height_pt};
    return r;
}

}  // namespace

// The face colour is stored as a field and not as a command, which keeps it out of the bounding
// boxes. Axes are drawn in figure order, later ones over earlier ones, and their position in
// fig.axes is the index that axes_bbox takes. The pointers in fig.axes must not be null.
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

}  // namespace mst::plot
