#pragma once
// Writing a figure to files. Both writers take the same scene and view box, so
// the PNG and the SVG show the same figure. Each file is written through an
// AtomicOutputFile (text/atomic_file.hpp): complete under its name or absent.

#include <string>

#include "plot/figure.hpp"
#include "plot/png_encoder.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

// Tight box of a scene plus `pad_pt` on every side (0.1 inch = 7.2 points).
Rect tight_view(const Scene& scene, double pad_pt);

// PNG (8-bit RGB, pHYs at `dpi`) of the view box on an opaque background.
// Throws std::runtime_error naming the file when it cannot be written.
// `observer`, if given, sees every row of the image on its way into the file.
void write_png(const Scene& scene, const Rect& view, double dpi, const std::string& path,
               RowObserver* observer = nullptr);

// The same PNG file's bytes, made in memory; `path` only names the image in
// messages (for a file to be written later). With `spare` threads the
// observer may see the rows on one of them (png_argb32_and_refill).
std::string png_image(const Scene& scene, const Rect& view, double dpi, const std::string& path,
                      RowObserver* observer = nullptr, SpareThreads* spare = nullptr);

// SVG of the view box; every text is a <text> element naming its font family.
// Throws std::runtime_error naming the file when it cannot be written.
void write_svg(const Scene& scene, const Rect& view, const std::string& path);

// The SVG document as text (what write_svg writes).
std::string svg_document(const Scene& scene, const Rect& view);

// Pixel size of the PNG for a view box at dpi.
struct PixelSize {
    int width = 0, height = 0;
};
PixelSize png_size(const Rect& view, double dpi);

// The pixel memory of PNG drawing, shared by all threads (threads.hpp), in
// bytes: held now (drawing or kept for the next image), the most held at
// once so far, and the largest single image asked for so far.
struct RasterMemory {
    std::size_t held = 0, peak = 0, largest_image = 0;
};
RasterMemory raster_memory();

// Whether an image of about `bytes` of pixel memory would be drawn at once,
// without waiting for others to be done (a hint: other threads may take the
// memory first). With from_drawings, counting the memory that images being
// drawn could give back (pages their buffers hold beyond them), which costs
// those buffers new pages when they next draw a larger image.
bool raster_memory_available(std::size_t bytes, bool from_drawings = true);

// Takes, on the calling thread, the pixel memory for the next PNG image the
// thread draws (about `bytes`), when the budget allows it now; otherwise it
// takes nothing, and the image waits for its memory when it is drawn. It
// never waits, so code may take it under a lock of its own. The image then
// uses it, or asks anew when it turns out larger; the memory goes back at the
// end of the scope when no image used it. For code that chooses what to draw
// by the memory available: taken at once, the memory cannot be chosen by
// another thread too before the image gets to it.
class RasterReservation {
public:
    explicit RasterReservation(std::size_t bytes);
    ~RasterReservation();
    RasterReservation(const RasterReservation&) = delete;
    RasterReservation& operator=(const RasterReservation&) = delete;
};

// Tells that an image of about `bytes` will be drawn, so that the budget
// allows for it from now on (as if it had been asked for).
void expect_raster_memory(std::size_t bytes);

// Hands the pixel memory kept for later images back to the system (for a
// program that has drawn its last image for a while).
void release_idle_raster_memory();

}  // namespace mst::plot
