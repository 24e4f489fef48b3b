// Drawing the PNG of a scene a band of rows at a time, each band handed to
// the encoder while its pixels are still in cache.
#include "plot/band_raster.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "plot/cairo_renderer.hpp"
#include "plot/pixel_memory.hpp"

namespace mst::plot {
namespace {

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
// A band is PNG_BAND_ROWS high (band_raster.hpp) unless a caller asks otherwise.
constexpr int BAND_OVERLAP = 4;
// A band of a very wide image (the comparison of many conditions) has fewer
// rows, so that its memory stays within this budget whatever the width: the
// figures up to about 9 900 pixels wide keep their 256 rows.
constexpr std::size_t MAX_BAND_BYTES = 10u << 20;
constexpr int MIN_BAND_ROWS = 16;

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

}  // namespace

void draw_png_in_bands(const Scene& scene, const Rect& view, double dpi, int width, int height,
                       const std::string& path, PngRowEncoder& encoder, int band_rows) {
    draw_in_bands(
        scene, view, dpi, width, height, path,
        [&encoder](std::uint32_t* rows, int count, int stride_bytes, std::uint32_t background) {
            encoder.add_rows_and_refill(rows, count, stride_bytes, background);
        },
        band_rows);
}

void draw_in_bands(const Scene& scene, const Rect& view, double dpi, int width, int height, const std::string& path,
                   const BandRowsTaker& take, int band_rows) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const auto row_words = static_cast<std::size_t>(stride / 4);
    const std::uint32_t bg_pixel = opaque_pixel(scene.background);
    const std::vector<BandCommand> commands = band_commands(scene, bg_pixel, 72.0 / dpi);
    double widest_stroke = 0;  // points
    for (const BandCommand& c : commands) {
        const auto* p = std::get_if<PathCommand>(c.command);
        if (p && p->stroke) widest_stroke = std::max(widest_stroke, p->stroke->width);
    }
    const int overlap = BAND_OVERLAP + static_cast<int>(std::ceil(widest_stroke * dpi / 72.0));
    const int budget_rows = static_cast<int>(MAX_BAND_BYTES / static_cast<std::size_t>(stride)) - 2 * overlap;
    band_rows = std::clamp(std::min(band_rows, std::max(budget_rows, MIN_BAND_ROWS)), 1, height);
    const std::size_t band_words = row_words * static_cast<std::size_t>(band_rows + 2 * overlap);
    std::uint32_t* const pixels = clean_band(band_words, bg_pixel);
    BandBuffer& buffer = band_buffer();
    // Until the band is cleared again, the buffer holds drawn pixels.
    buffer.clean_words = 0;
    for (int y0 = 0; y0 < height; y0 += band_rows) {
        const int rows = std::min(band_rows, height - y0);
        const int above = std::min(overlap, y0);
        const int below = std::min(overlap, height - (y0 + rows));
        draw_band(commands, view, dpi, path, pixels, width, stride, y0 - above, above + rows + below);
        // The rows above and below the band were drawn for it alone.
        std::fill(pixels, pixels + row_words * static_cast<std::size_t>(above), bg_pixel);
        std::uint32_t* const kept = pixels + row_words * static_cast<std::size_t>(above);
        std::fill(kept + row_words * static_cast<std::size_t>(rows),
                  kept + row_words * static_cast<std::size_t>(rows + below), bg_pixel);
        take(kept, rows, stride, bg_pixel);
    }
    buffer.clean_words = band_words;
}

}  // namespace mst::plot
