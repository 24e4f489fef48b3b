#pragma once
// The drawing primitives every output format implements, and the display list
// ("scene") a figure becomes before it is written. A scene is built once per
// figure; its bounding box, the PNG and the SVG all come from the same list.
//
// Scene coordinates are points from the figure's top-left corner, y downwards.

#include <optional>
#include <variant>
#include <vector>

#include "plot/color.hpp"
#include "plot/text_layout.hpp"

namespace mst::plot {

struct Point {
    double x = 0.0, y = 0.0;
};

// A path: subpaths of straight and cubic Bézier segments.
struct Path {
    enum class Op { move, line, curve, close };
    std::vector<Op> ops{};
    std::vector<Point> pts{};  // move/line: 1 point, curve: 3 points, close: none

    void move_to(double x, double y);
    void line_to(double x, double y);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();
    bool empty() const { return ops.empty(); }
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    Color color{};
    double width = 1.0;          // points
    std::vector<double> dashes{};  // on/off lengths in points; empty: solid
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::round;
};

struct PathCommand {
    Path path{};
    std::optional<Color> fill{};
    std::optional<StrokeStyle> stroke{};
    std::optional<Rect> clip{};
};

struct TextCommand {
    TextBlock block{};
    Point origin{};          // where the block's top-left corner goes (before rotation)
    double rotation = 0.0; // degrees counter-clockwise about origin
    Color color{};
};

using Command = std::variant<PathCommand, TextCommand>;

struct Scene {
    double width_pt = 0.0, height_pt = 0.0;
    Color background{1, 1, 1, 1};
    std::vector<Command> commands{};  // in drawing order
    std::vector<int> owner{};         // per command: axes index, -1 for the figure
};

// An output format: draws commands in order. `view` is the part of the scene
// that becomes the output (the tight box); renderers map it to their canvas.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void draw_path(const PathCommand& cmd) = 0;
    virtual void draw_text(const TextCommand& cmd) = 0;
};

void render_scene(const Scene& scene, Renderer& renderer);

// Extent of a command on the page: a path's control points widened by half its
// stroke width and cut to its clip rectangle; a text's logical box united with
// its ink, rotated. Empty (nullopt) when nothing is visible.
std::optional<Rect> command_extent(const Command& cmd);

// Whether a path with a stroke of `stroke_width` points lies inside r, so
// that drawing it there needs no clip.
bool path_inside(const Path& p, double stroke_width, const Rect& r);

}  // namespace mst::plot
