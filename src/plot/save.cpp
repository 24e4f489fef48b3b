#include "plot/save.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plot/pixel_memory.hpp"
#include "plot/png_encoder.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "text/atomic_file.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace mst::plot {
namespace {

// ---------------------------------------------------------------- raster

struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// A PNG is drawn a band of rows at a time, each band encoded while its pixels
// are still in cache: a 600-dpi page would take a hundred megabytes at once,
// and streaming that through memory three times (drawing, encoding, clearing)
// costs more than drawing it, twice as much when another core streams its own
// page beside it. Each band is drawn with the whole scene (commands that
// reach no pixel of it are left out) on a surface reaching some rows above
// and below it, whose pixels are not kept. Where a surface cuts a shape,
// Cairo's rasteriser can cover the pixels near the cut a level differently
// than it does the shape drawn uncut: on the first row for edges cut at the
// top, and up to about half a line width in for strokes, which Cairo leaves
// out piecewise where they seem to miss the surface. The rows beyond the
// band (BAND_OVERLAP plus the widest stroke's width) take those differences.
// Every figure of the examples and test data is then byte for byte the image
// one surface for the whole page gives; that cannot be promised for every
// drawing (the rasteriser's coverage of a row can depend on edges far from
// it), but the bands are the same on every thread and in every run, so the
// bytes depend on the figure alone.
constexpr int BAND_ROWS = 256;
constexpr int BAND_OVERLAP = 4;

// The thread's pixel memory for bands, kept from image to image (touching
// fresh memory costs more than drawing); it grows to the largest band (width
// times rows, overlap included) the thread draws. Words are not initialised
// on allocation, since clearing writes each of them once anyway.
struct BandBuffer {
    PixelMemory pixels;
    std::size_t capacity = 0;     // words
    std::size_t clean_words = 0;  // leading words known to hold clean_value
    std::uint32_t clean_value = 0;
};

BandBuffer& band_buffer() {
    thread_local BandBuffer buffer;
    return buffer;
}

// The thread's band buffer with its first `words` set to `background` (only
// those not known to hold it already are written).
std::uint32_t* clean_band(std::size_t words, std::uint32_t background) {
    BandBuffer& b = band_buffer();
    if (b.capacity < words) {
        b.pixels.reset();
        b.capacity = 0;
        b.clean_words = 0;
        b.pixels = map_pixel_memory(words);
        b.capacity = words;
    }
    if (b.clean_value != background) b.clean_words = 0;
    if (b.clean_words < words) {
        std::fill(b.pixels.get() + b.clean_words, b.pixels.get() + words, background);
        b.clean_value = background;
        b.clean_words = words;
    }
    return b.pixels.get();
}

// Whether a path with its stroke lies inside r, so that no clip is needed.
bool path_inside(const Path& p, double stroke_width, const Rect& r) {
    const double h = stroke_width / 2;
    for (const Point& pt : p.pts)
        if (pt.x - h < r.x0 || pt.x + h > r.x1 || pt.y - h < r.y0 || pt.y + h > r.y1) return false;
    return true;
}

void set_source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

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

class CairoRenderer final : public Renderer {
public:
    explicit CairoRenderer(cairo_t* cr) : cr_(cr) {}

    void draw_path(const PathCommand& cmd) override {
        cairo_save(cr_);
        if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_to_pixels(*cmd.clip);
        trace(cr_, cmd.path);
        if (cmd.fill) {
            set_source(cr_, *cmd.fill);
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

    void draw_text(const TextCommand& cmd) override {
        cairo_save(cr_);
        cairo_translate(cr_, cmd.origin.x, cmd.origin.y);
        if (cmd.rotation != 0.0) cairo_rotate(cr_, -cmd.rotation * std::numbers::pi / 180.0);
        set_source(cr_, cmd.color);
        for (const TextRun& run : cmd.block.runs) {
            if (!run.layout) continue;
            const double layout_baseline = pango_layout_get_baseline(run.layout.get()) / double(PANGO_SCALE);
            cairo_move_to(cr_, run.x, run.baseline - layout_baseline);
            pango_cairo_show_layout(cr_, run.layout.get());
        }
        cairo_restore(cr_);
    }

private:
    // A clip on whole device pixels keeps Cairo on its fast path (a fractional
    // clip becomes a full-size mask for every path).
    void clip_to_pixels(const Rect& r) {
        double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
        cairo_user_to_device(cr_, &x0, &y0);
        cairo_user_to_device(cr_, &x1, &y1);
        x0 = std::round(x0);
        y0 = std::round(y0);
        x1 = std::round(x1);
        y1 = std::round(y1);
        cairo_device_to_user(cr_, &x0, &y0);
        cairo_device_to_user(cr_, &x1, &y1);
        cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr_);
    }

    cairo_t* cr_;
};

// Premultiplied ARGB32 pixel of an opaque colour, as the PNG background.
std::uint32_t opaque_pixel(const Color& c) {
    auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xff000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Whether a command is an opaque fill, without stroke, in exactly the
// background's colour with every channel 0 or 1 (white, black and the like).
// Drawn over that background it changes no pixel: at coverage m, a channel c
// becomes c m + c (1 - m), and 8-bit compositing gives back c exactly when c
// is 0 or 255 (255 m / 255 and 255 (255 - m) / 255 are whole numbers), on
// antialiased edges as well.
bool repaints_background(const PathCommand& cmd, std::uint32_t background) {
    if (!cmd.fill || cmd.stroke || cmd.fill->a != 1.0) return false;
    for (const double v : {cmd.fill->r, cmd.fill->g, cmd.fill->b})
        if (v != 0.0 && v != 1.0) return false;
    return opaque_pixel(*cmd.fill) == background;
}

bool overlaps(const Rect& a, const Rect& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Rect widened(const Rect& r, double d) { return {r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d}; }

// The commands of a scene drawn onto a raster that holds nothing but
// `background`, each with the box of points it may change (none: anywhere).
// A fill that would only repaint untouched background with itself (an axes
// face in the figure's colour, the largest area of most figures) is left
// out, which leaves every pixel as drawing it would. The reach of a command
// is its extent widened beyond every pixel it may change: strokes by five
// widths (miter joins reach up to the miter limit of 10 half-widths out;
// extents count one half-width) and everything by two pixels (antialiasing,
// clips rounded to whole pixels). "Untouched" is judged on those reaches; a
// band leaves out the commands whose reach, widened by two points more for
// good measure (glyphs drawn beyond their ink box), misses it.
struct BandCommand {
    const Command* command;
    std::optional<Rect> reach;  // with the two points more
};

std::vector<BandCommand> band_commands(const Scene& scene, std::uint32_t background, double pixel_pt) {
    std::vector<BandCommand> drawn;
    drawn.reserve(scene.commands.size());
    std::vector<Rect> touched;
    for (const Command& cmd : scene.commands) {
        const std::optional<Rect> extent = command_extent(cmd);
        const auto* path = std::get_if<PathCommand>(&cmd);
        if (path && extent && repaints_background(*path, background)) {
            const Rect reach = widened(*extent, 2 * pixel_pt);
            if (std::none_of(touched.begin(), touched.end(), [&](const Rect& t) { return overlaps(t, reach); })) continue;
        }
        if (!extent) {
            drawn.push_back({&cmd, std::nullopt});
            continue;
        }
        const double stroke = path && path->stroke ? 5 * path->stroke->width : 0.0;
        const Rect reach = widened(*extent, stroke + 2 * pixel_pt);
        touched.push_back(reach);
        drawn.push_back({&cmd, widened(reach, 2.0)});
    }
    return drawn;
}

// ---------------------------------------------------------------- SVG

std::string num(double v) {
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

// Appends text as XML character data or attribute value: the markup
// characters escaped, and every byte that starts no well-formed UTF-8
// sequence and every character XML 1.0 does not allow (control characters
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) written as
// U+FFFD, so that the document stays well-formed whatever a name holds.
void escape_xml(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        const std::string_view ch = text.substr(i, n);
        i += n;
        if (n == 1) {
            const char c = ch[0];
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\t':
                case '\n':
                case '\r': out += c; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20)
                        out += REPLACEMENT_CHARACTER;
                    else
                        out += c;
            }
            continue;
        }
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF")
            out += REPLACEMENT_CHARACTER;
        else
            out += ch;
    }
}

class SvgWriter final : public Renderer {
public:
    SvgWriter(std::string& out, const Rect& view) : out_(out), dx_(-view.x0), dy_(-view.y0) {}

    void draw_path(const PathCommand& cmd) override {
        std::string clip_attr;
        if (cmd.clip && !path_inside(cmd.path, cmd.stroke ? cmd.stroke->width : 0.0, *cmd.clip)) clip_attr = fmt::format(" clip-path=\"url(#{})\"", clip_id(*cmd.clip));
        out_ += "<path d=\"";
        std::size_t k = 0;
        auto pt = [&](const Point& p) {
            out_ += num(p.x + dx_);
            out_ += ' ';
            out_ += num(p.y + dy_);
        };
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
            out_ += " fill=\"none\"";
        }
        if (cmd.stroke) {
            const StrokeStyle& s = *cmd.stroke;
            out_ += fmt::format(" stroke=\"{}\" stroke-width=\"{}\"", to_hex(s.color), num(s.width));
            if (s.color.a < 1) out_ += fmt::format(" stroke-opacity=\"{}\"", num(s.color.a));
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

    void draw_text(const TextCommand& cmd) override {
        out_ += fmt::format("<text transform=\"translate({} {})", num(cmd.origin.x + dx_), num(cmd.origin.y + dy_));
        if (cmd.rotation != 0.0) out_ += fmt::format(" rotate({})", num(-cmd.rotation));
        out_ += fmt::format("\" fill=\"{}\"", to_hex(cmd.color));
        if (cmd.color.a < 1) out_ += fmt::format(" fill-opacity=\"{}\"", num(cmd.color.a));
        out_ += " xml:space=\"preserve\">";
        for (const TextRun& run : cmd.block.runs) {
            out_ += fmt::format("<tspan x=\"{}\" y=\"{}\" font-family=\"", num(run.x), num(run.baseline));
            escape_xml(out_, join_families(run.font.families, true));
            out_ += fmt::format("\" font-size=\"{}\"", num(run.font.size_pt));
            if (run.font.weight == FontWeight::bold) out_ += " font-weight=\"bold\"";
            if (run.font.slant == FontSlant::italic) out_ += " font-style=\"italic\"";
            out_ += '>';
            escape_xml(out_, run.text);
            out_ += "</tspan>";
        }
        out_ += "</text>\n";
    }

private:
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

Rect tight_view(const Scene& scene, double pad_pt) {
    const Rect r = scene_bbox(scene);
    return {r.x0 - pad_pt, r.y0 - pad_pt, r.x1 + pad_pt, r.y1 + pad_pt};
}

PixelSize png_size(const Rect& view, double dpi) {
    const double s = dpi / 72.0;
    return {std::max(1, static_cast<int>(std::lround(view.width() * s))),
            std::max(1, static_cast<int>(std::lround(view.height() * s)))};
}

namespace {

// Draws the rows [first_row, first_row + rows) of the image of the view at
// `dpi` onto `pixels` (which hold the background): the commands that reach
// them.
void draw_band(const std::vector<BandCommand>& commands, const Rect& view, double dpi, const std::string& path,
               std::uint32_t* pixels, int width, int stride, int first_row, int rows) {
    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                           CAIRO_FORMAT_ARGB32, width, rows, stride));
    // The band's place in the image as the surface's device offset, not as a
    // step of the drawing's transformation: the coordinates the drawing sees
    // (and rounds, for glyphs and pixel-aligned clips) are then those of the
    // whole image, bit for bit.
    cairo_surface_set_device_offset(surface.get(), 0, -first_row);
    CairoPtr cr(cairo_create(surface.get()));
    const double s = dpi / 72.0;
    cairo_scale(cr.get(), s, s);
    cairo_translate(cr.get(), -view.x0, -view.y0);
    CairoRenderer renderer(cr.get());
    // The band's rows in points: what reaches them is drawn.
    const double top = view.y0 + first_row / s, bottom = view.y0 + (first_row + rows) / s;
    for (const BandCommand& c : commands) {
        if (c.reach && (c.reach->y1 < top || c.reach->y0 > bottom)) continue;
        if (const auto* path_cmd = std::get_if<PathCommand>(c.command))
            renderer.draw_path(*path_cmd);
        else
            renderer.draw_text(std::get<TextCommand>(*c.command));
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(fmt::format("cannot draw '{}': {}", path, cairo_status_to_string(cairo_status(cr.get()))));
    cairo_surface_flush(surface.get());
}

// Draws the view of `scene` band by band and hands each band's rows to
// `encoder`, which sets them back to the background.
void draw_png(const Scene& scene, const Rect& view, double dpi, const std::string& path, PngRowEncoder& encoder,
              int band_rows = BAND_ROWS) {
    const PixelSize size = png_size(view, dpi);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width);
    const auto row_words = static_cast<std::size_t>(stride / 4);
    const std::uint32_t bg_pixel = opaque_pixel(scene.background);
    const std::vector<BandCommand> commands = band_commands(scene, bg_pixel, 72.0 / dpi);
    double widest_stroke = 0;  // points
    for (const BandCommand& c : commands) {
        const auto* p = std::get_if<PathCommand>(c.command);
        if (p && p->stroke) widest_stroke = std::max(widest_stroke, p->stroke->width);
    }
    const int overlap = BAND_OVERLAP + static_cast<int>(std::ceil(widest_stroke * dpi / 72.0));
    band_rows = std::clamp(band_rows, 1, size.height);
    const std::size_t band_words = row_words * static_cast<std::size_t>(band_rows + 2 * overlap);
    std::uint32_t* const pixels = clean_band(band_words, bg_pixel);
    BandBuffer& buffer = band_buffer();
    // Until the band is cleared again, the buffer holds drawn pixels.
    buffer.clean_words = 0;
    for (int y0 = 0; y0 < size.height; y0 += band_rows) {
        const int rows = std::min(band_rows, size.height - y0);
        const int above = std::min(overlap, y0);
        const int below = std::min(overlap, size.height - (y0 + rows));
        draw_band(commands, view, dpi, path, pixels, size.width, stride, y0 - above, above + rows + below);
        // The rows above and below the band were drawn for it alone.
        std::fill(pixels, pixels + row_words * static_cast<std::size_t>(above), bg_pixel);
        std::uint32_t* const kept = pixels + row_words * static_cast<std::size_t>(above);
        std::fill(kept + row_words * static_cast<std::size_t>(rows),
                  kept + row_words * static_cast<std::size_t>(rows + below), bg_pixel);
        encoder.add_rows_and_refill(kept, rows, stride, bg_pixel);
    }
    buffer.clean_words = band_words;
}

}  // namespace

void write_png(const Scene& scene, const Rect& view, double dpi, const std::string& path, RowObserver* observer) {
    const PixelSize size = png_size(view, dpi);
    PngRowEncoder encoder(path, size.width, size.height, dpi, observer);
    draw_png(scene, view, dpi, path, encoder);
    encoder.finish();
}

void write_png(const Scene& scene, const Rect& view, double dpi, AtomicOutputFile& file, RowObserver* observer,
               SpareThreads* spare) {
    const PixelSize size = png_size(view, dpi);
    PngRowEncoder encoder(file, size.width, size.height, dpi, observer, spare);
    draw_png(scene, view, dpi, file.path().string(), encoder);
    encoder.finish();
}

namespace {

std::string png_in_memory(const Scene& scene, const Rect& view, double dpi, const std::string& path, int band_rows) {
    const PixelSize size = png_size(view, dpi);
    std::string bytes;
    PngRowEncoder encoder(bytes, path, size.width, size.height, dpi);
    draw_png(scene, view, dpi, path, encoder, band_rows);
    encoder.finish();
    return bytes;
}

}  // namespace

std::string png_image(const Scene& scene, const Rect& view, double dpi, const std::string& path) {
    return png_in_memory(scene, view, dpi, path, BAND_ROWS);
}

std::string png_image_in_bands(const Scene& scene, const Rect& view, double dpi, int band_rows) {
    return png_in_memory(scene, view, dpi, "image", band_rows);
}

std::string svg_document(const Scene& scene, const Rect& view) {
    // Room for a little more than the largest document the thread has made
    // (the figures of a run are much alike), so that it is not copied as it
    // grows.
    thread_local std::size_t room = 0;
    std::string out;
    out.reserve(room);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n";
    out += fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}pt\" height=\"{1}pt\" "
        "viewBox=\"0 0 {0} {1}\">\n",
        num(view.width()), num(view.height()));
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"{}\"/>\n", num(view.width()),
                       num(view.height()), to_hex(scene.background));
    SvgWriter writer(out, view);
    render_scene(scene, writer);
    out += "</svg>\n";
    room = std::max(room, out.size() + out.size() / 16);
    return out;
}

void write_svg(const Scene& scene, const Rect& view, const std::string& path) {
    write_text_file(path, svg_document(scene, view));
}

}  // namespace mst::plot
