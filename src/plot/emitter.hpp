#pragma once
// Adding drawing commands to a scene on behalf of one axes, and what the
// parts of an axes share in doing so: placing a text block by its alignment
// and the defaults of text size and opacity.

#include <optional>

#include "plot/figure.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

// Appends commands to a scene, each marked as drawn by axes `owner`;
// commands that would show nothing (empty paths, transparent colours, zero
// widths, empty texts) are left out.
class Emitter {
public:
    Emitter(Scene& scene, int owner) : scene_(scene), owner_(owner) {}

    void path(Path p, std::optional<Color> fill, std::optional<StrokeStyle> stroke,
              std::optional<Rect> clip = std::nullopt);
    void text(TextBlock block, Point origin, double rotation, Color color);

private:
    Scene& scene_;
    int owner_;
};

// Top-left corner of a block placed at `anchor` with the given alignment. A
// rotated block is aligned by the bounding box of its rotated logical box.
Point align_block(const TextBlock& b, Point anchor, HAlign ha, VAlign va, double rotation);

// Alignment of the lines of a multi-line text placed with `ha`.
TextAlign multi_align_for(HAlign ha);

// A text size in points; 0 or less: the style's base size.
double size_or_base(double size);

// `c` with its opacity multiplied by `alpha`.
Color faded(Color c, double alpha);

}  // namespace mst::plot
