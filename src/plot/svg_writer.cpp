// Writing a scene as an SVG document: paths with their fills, strokes and
// clips, and texts as <text> elements that keep the text and name its fonts.
#include "plot/svg_writer.hpp"

#include <cstddef>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "plot/style.hpp"
#include "text/xml_text.hpp"

namespace mst::plot {
namespace {

// Three decimals at most, with trailing zeros cut: 12.500 becomes 12.5. The decimal point stops
// the cutting, so 100.000 becomes 100 and not 1. A tiny negative such as -0.0004 is first printed
// as -0.000, shrinks to -0 and is written as 0.
std::string num(double v) {
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Appends elements straight to the caller's string, which must outlive the writer. Clip rectangles
// are defined among the drawn elements, just ahead of the first path that uses them.
class SvgWriter final : public Renderer {
public:
    // Shifts the view's corner to the origin: with view.x0 = -7.2, dx_ is 7.2 and a point at x =
    // -7.2 is written at 0.
    SvgWriter(std::string& out, const Rect& view) : out_(out), dx_(-view.x0), dy_(-view.y0) {}

    void draw_path(const PathCommand& cmd) override {
        std::string clip_attr;
        // Must come before the path element is opened, since clip_id may append a clipPath element
        // to out_, which would otherwise land inside the unfinished tag. A path that lies within
        // its clip, stroke width considered, gets no clip at all.
        if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_attr = fmt::format(" clip-path=\"url(#{})\"", clip_id(*cmd.clip));
        out_ += "<path d=\"";
        std::size_t k = 0;
        auto pt = [&](const Point& p) {
            out_ += num(p.x + dx_);
            out_ += ' ';
            out_ += num(p.y + dy_);
        };
        // k walks through the points alongside the operations: a move or line takes one, a curve
        // three (two control points, then the end), a close none. The path must hold exactly that
        // many points, as nothing is checked here.
        for (Path::Op op : cmd.path.ops) {
            switch (op) {
                case Path::Op::move: out_ += 'M'; pt(cmd.path.pts[k++]); break;
                case Path::Op::line: out_ += 'L'; pt(cmd.path.pts[k++]); break;
                case Path::Op::curve:
                    out_ += 'C';
                    pt(cmd.path.pts[k++]);
                    out_ += ' ';
                    pt(cmd.path.pts[k++]);
                    out_ += ' ';
                    pt(cmd.path.pts[k++]);
                    break;
                case Path::Op::close: out_ += 'Z'; break;
            }
        }
        out_ += '"';
        if (cmd.fill) {
            out_ += fmt::format(" fill=\"{}\"", to_hex(*cmd.fill));
            if (cmd.fill->a < 1) out_ += fmt::format(" fill-opacity=\"{}\"", num(cmd.fill->a));
        } else {
            // Has to be written out, because SVG fills a path with black when no fill is given. A
            // missing stroke needs no such attribute, as SVG's default is none.
            out_ += " fill=\"none\"";
        }
        if (cmd.stroke) {
            const StrokeStyle& s = *cmd.stroke;
            out_ += fmt::format(" stroke=\"{}\" stroke-width=\"{}\"", to_hex(s.color), num(s.width));
            if (s.color.a < 1) out_ += fmt::format(" stroke-opacity=\"{}\"", num(s.color.a));
            // The lengths are already in points: a dashed line_stroke of width 2 arrives as 7.4
            // and 3.2. Without dashes the attribute is left out and the line is solid.
            if (!s.dashes.empty()) {
                out_ += " stroke-dasharray=\"";
                for (std::size_t i = 0; i < s.dashes.size(); ++i) {
                    if (i) out_ += ',';
                    out_ += num(s.dashes[i]);
                }
                out_ += '"';
            }
            out_ += s.cap == LineCap::butt ? " stroke-linecap=\"butt\""
                    : s.cap == LineCap::round ? " stroke-linecap=\"round\""
                                              : " stroke-linecap=\"square\"";
            // Cairo's default miter limit is 10, SVG's 4.
            out_ += s.join == LineJoin::miter ? " stroke-linejoin=\"miter\" stroke-miterlimit=\"10\""
                    : s.join == LineJoin::round ? " stroke-linejoin=\"round\""
                                                : " stroke-linejoin=\"bevel\"";
        }
        out_ += clip_attr;
        out_ += "/>\n";
    }

    // Moves to the block's origin first and rotates there, so the text turns about that origin.
    // The angle is negated because positive SVG angles turn clockwise: the y label's 90 becomes
    // rotate(-90) and reads upwards.
    void draw_text(const TextCommand& cmd) override {
        out_ += fmt::format("<text transform=\"translate({} {})", num(cmd.origin.x + dx_), num(cmd.origin.y + dy_));
        if (cmd.rotation != 0.0) out_ += fmt::format(" rotate({})", num(-cmd.rotation));
        out_ += fmt::format("\" fill=\"{}\"", to_hex(cmd.color));
        if (cmd.color.a < 1) out_ += fmt::format(" fill-opacity=\"{}\"", num(cmd.color.a));
        // Keeps leading and repeated blanks, which XML viewers would otherwise collapse.
        out_ += " xml:space=\"preserve\">";
        for (const TextRun& run : cmd.block.runs) {
            // x and y are absolute within the block, so a run starts where the layout measured it,
            // even if the viewer's font makes the preceding run wider or narrower.
            out_ += fmt::format("<tspan x=\"{}\" y=\"{}\" font-family=\"", num(run.x), num(run.baseline));
            append_xml_escaped(out_, join_families(run.font.families, true));
            out_ += fmt::format("\" font-size=\"{}\"", num(run.font.size_pt));
            if (run.font.weight == FontWeight::bold) out_ += " font-weight=\"bold\"";
            if (run.font.slant == FontSlant::italic) out_ += " font-style=\"italic\"";
            out_ += '>';
            append_xml_escaped(out_, run.text);
            out_ += "</tspan>";
        }
        out_ += "</text>\n";
    }

private:
    // Returns the id for a clip rectangle, writing its definition on first use: the first is
    // clip1, the second clip2. Rectangles match only when all four coordinates are exactly equal.
    // The key is in scene coordinates, the written rectangle in shifted ones.
    std::string clip_id(const Rect& r) {
        const auto key = std::make_tuple(r.x0, r.y0, r.x1, r.y1);
        auto it = clips_.find(key);
        if (it != clips_.end()) return it->second;
        const std::string id = fmt::format("clip{}", clips_.size() + 1);
        clips_.emplace(key, id);
        out_ += fmt::format("<clipPath id=\"{}\"><rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/></clipPath>\n", id,
                            num(r.x0 + dx_), num(r.y0 + dy_), num(r.width()), num(r.height()));
        return id;
    }

    std::string& out_;
    double dx_, dy_;
    std::map<std::tuple<double, double, double, double>, std::string> clips_;
};

}  // namespace

// Width and height in points equal the viewBox size, so one user unit is one point and coordinates
// need no scaling.
void append_svg_document(std::string& out, const Scene& scene, const Rect& view) {
    out += "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n";
    out += fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}pt\" height=\"{1}pt\" "
        "viewBox=\"0 0 {0} {1}\">\n",
        num(view.width()), num(view.height()));
    // Sized by the view and not by the page, so the background also fills a margin that reaches
    // beyond the figure. It comes first because SVG paints in document order.
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"{}\"/>\n", num(view.width()),
                       num(view.height()), to_hex(scene.background));
    SvgWriter writer(out, view);
    render_scene(scene, writer);
    out += "</svg>\n";
}

}  // namespace mst::plot
