// Adding drawing commands to a scene on behalf of one axes, and what the
// parts of an axes share in doing so: placing a text block by its alignment
// and the defaults of text size and opacity.
#include "plot/emitter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "plot/style.hpp"

namespace mst::plot {
namespace {

// Filters drawing commands, appends them to the scene and works out where text blocks go.
// Emitter::path and Emitter::text drop what would not show, then push the command and its owner
// together, so the two lists stay equally long. align_block yields a block's top-left corner, the
// kind of origin at which a text command is drawn.
constexpr double inf_v = std::numeric_limits<double>::infinity();

}  // namespace

void Emitter::path(Path p, std::optional<Color> fill, std::optional<StrokeStyle> stroke, std::optional<Rect> clip) {
    if (p.empty()) return;
    // Fill and stroke are dropped one by one, so a path with a transparent fill still keeps its
    // visible stroke.
    if (fill && fill->a <= 0) fill.reset();
    if (stroke && (stroke->color.a <= 0 || stroke->width <= 0)) stroke.reset();
    if (!fill && !stroke) return;
    scene_.commands.emplace_back(PathCommand{std::move(p), fill, std::move(stroke), clip});
    // owner[i] belongs to commands[i]; a push to one list without the other would shift the owners
    // of later commands.
    scene_.owner.push_back(owner_);
}

void Emitter::text(TextBlock block, Point origin, double rotation, Color color) {
    if (block.runs.empty() || color.a <= 0) return;
    scene_.commands.emplace_back(TextCommand{std::move(block), origin, rotation, color});
    scene_.owner.push_back(owner_);
}

Point align_block(const TextBlock& b, Point anchor, HAlign ha, VAlign va, double rotation) {
    // Without rotation the baselines can be used directly. y grows downwards: for an anchor at y =
    // 100, height 12 and last_baseline 9, bottom gives 88 and baseline 91.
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
    // Turns the four corners about the block's top-left. A 40 by 10 block at 90 degrees covers x
    // from 0 to 10 and y from -40 to 0.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {b.width, 0.0}, {0.0, b.height}, {b.width, b.height}}) {
        const double rx = x * c + y * s, ry = -x * s + y * c;
        minx = std::min(minx, rx);
        maxx = std::max(maxx, rx);
        miny = std::min(miny, ry);
        maxy = std::max(maxy, ry);
    }
    const double bx = ha == HAlign::left ? minx : ha == HAlign::center ? (minx + maxx) / 2 : maxx;
    // Once rotated, baseline counts as bottom, and center_baseline as center.
    const double by = va == VAlign::top                                     ? miny
                      : (va == VAlign::bottom || va == VAlign::baseline)    ? maxy
                                                                            : (miny + maxy) / 2;
    // The result is where the block's own top-left goes, not the corner of the bounding box. In
    // the 90 degree example, top alignment has by = -40, so the origin lies 40 below the anchor.
    return {anchor.x - bx, anchor.y - by};
}

TextAlign multi_align_for(HAlign ha) {
    return ha == HAlign::left ? TextAlign::left : ha == HAlign::center ? TextAlign::center : TextAlign::right;
}

// NaN fails the comparison too and gives the base size.
double size_or_base(double size) { return size > 0 ? size : plot_style().font_size_pt; }

Color faded(Color c, double alpha) { return with_alpha(c, alpha); }

}  // namespace mst::plot
