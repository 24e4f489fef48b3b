// Drawing scene commands with Cairo (paths) and Pango (texts) onto a Cairo
// context, for the PNG.
#include "plot/cairo_renderer.hpp"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstddef>
#include <numbers>

namespace mst::plot {
namespace {

// Turns scene commands into Cairo calls on the one context in cr_. Both draw methods work between
// cairo_save and cairo_restore, so the colour, dash, clip and transform of one command do not
// reach the next. The current path is not part of that saved state; the fill, stroke and clip
// calls are what empty it, which fixes the order of the steps in draw_path.
void set_source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Ops and points run side by side: k moves on by 1 for a move or line, 3 for a curve and 0 for a
// close. Move, line, curve, close thus reads 5 points, and p.pts must hold that many.
void trace(cairo_t* cr, const Path& p) {
    std::size_t k = 0;
    for (Path::Op op : p.ops) {
        switch (op) {
            case Path::Op::move: cairo_move_to(cr, p.pts[k].x, p.pts[k].y); k += 1; break;
            case Path::Op::line: cairo_line_to(cr, p.pts[k].x, p.pts[k].y); k += 1; break;
            case Path::Op::curve:
                cairo_curve_to(cr, p.pts[k].x, p.pts[k].y, p.pts[k + 1].x, p.pts[k + 1].y, p.pts[k + 2].x,
                               p.pts[k + 2].y);
                k += 3;
                break;
            case Path::Op::close: cairo_close_path(cr); break;
        }
    }
}

}  // namespace

void CairoRenderer::draw_path(const PathCommand& cmd) {
    cairo_save(cr_);
    // The clip comes before trace because clip_to_pixels builds its rectangle in the same current
    // path and uses it up. A path that lies inside the clip, stroke width included, needs none.
    if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_to_pixels(*cmd.clip);
    trace(cr_, cmd.path);
    if (cmd.fill) {
        set_source(cr_, *cmd.fill);
        // A plain cairo_fill would empty the path and leave nothing to stroke.
        if (cmd.stroke)
            cairo_fill_preserve(cr_);
        else
            cairo_fill(cr_);
    }
    if (cmd.stroke) {
        const StrokeStyle& s = *cmd.stroke;
        set_source(cr_, s.color);
        cairo_set_line_width(cr_, s.width);
        cairo_set_dash(cr_, s.dashes.empty() ? nullptr : s.dashes.data(), static_cast<int>(s.dashes.size()), 0);
        cairo_set_line_cap(cr_, s.cap == LineCap::butt    ? CAIRO_LINE_CAP_BUTT
                                : s.cap == LineCap::round ? CAIRO_LINE_CAP_ROUND
                                                          : CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(cr_, s.join == LineJoin::miter   ? CAIRO_LINE_JOIN_MITER
                                 : s.join == LineJoin::round ? CAIRO_LINE_JOIN_ROUND
                                                             : CAIRO_LINE_JOIN_BEVEL);
        cairo_stroke(cr_);
    }
    cairo_restore(cr_);
}

void CairoRenderer::draw_text(const TextCommand& cmd) {
    cairo_save(cr_);
    cairo_translate(cr_, cmd.origin.x, cmd.origin.y);
    // Cairo's positive angles turn from +x towards +y, clockwise with y pointing down, so the sign
    // is flipped. Translating first makes the block turn about its own origin.
    if (cmd.rotation != 0.0) cairo_rotate(cr_, -cmd.rotation * std::numbers::pi / 180.0);
    set_source(cr_, cmd.color);
    for (const TextRun& run : cmd.block.runs) {
        if (!run.layout) continue;
        // Pango measures the baseline from the layout's top, and the layout is shown with its
        // top-left at the current point. With a layout baseline of 10 and run.baseline at 12, the
        // top goes to 2.
        const double layout_baseline = pango_layout_get_baseline(run.layout.get()) / double(PANGO_SCALE);
        cairo_move_to(cr_, run.x, run.baseline - layout_baseline);
        pango_cairo_show_layout(cr_, run.layout.get());
    }
    cairo_restore(cr_);
}

void CairoRenderer::clip_to_pixels(const Rect& r) {
    double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    // Rounding has to happen in device space, while cairo_rectangle takes user coordinates, hence
    // the way there and back. At scale 2 an edge at 10.3 becomes 20.6, then 21, then 10.5.
    x0 = std::round(x0);
    y0 = std::round(y0);
    x1 = std::round(x1);
    y1 = std::round(y1);
    cairo_device_to_user(cr_, &x0, &y0);
    cairo_device_to_user(cr_, &x1, &y1);
    cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr_);
}

}  // namespace mst::plot
