#pragma once
// Drawing scene commands with Cairo (paths) and Pango (texts) onto a Cairo
// context, for the PNG.

#include <cairo.h>

#include <memory>

#include "plot/renderer.hpp"

namespace mst::plot {

struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Draws onto `cr` in its current user space (scene points); the caller owns
// the context and checks its status afterwards.
class CairoRenderer final : public Renderer {
public:
    explicit CairoRenderer(cairo_t* cr) : cr_(cr) {}

    void draw_path(const PathCommand& cmd) override;
    void draw_text(const TextCommand& cmd) override;

private:
    // A clip on whole device pixels keeps Cairo on its fast path (a fractional
    // clip becomes a full-size mask for every path).
    void clip_to_pixels(const Rect& r);

    cairo_t* cr_;
};

}  // namespace mst::plot
