// Writing a figure's scene to files or bytes: the PNG through the band
// rasteriser and the PNG encoder, the SVG through the SVG writer.
#include "plot/save.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "plot/band_raster.hpp"
#include "plot/scene.hpp"
#include "plot/svg_writer.hpp"
#include "text/atomic_file.hpp"
#include "text/text_file.hpp"

namespace mst::plot {

Rect tight_view(const Scene& scene, double pad_pt) {
    const Rect r = scene_bbox(scene);
    return {r.x0 - pad_pt, r.y0 - pad_pt, r.x1 + pad_pt, r.y1 + pad_pt};
}

PixelSize png_size(const Rect& view, double dpi) {
    const double s = dpi / 72.0;
    return {std::max(1, static_cast<int>(std::lround(view.width() * s))),
            std::max(1, static_cast<int>(std::lround(view.height() * s)))};
}

void write_png(const Scene& scene, const Rect& view, double dpi, const std::string& path, RowObserver* observer) {
    const PixelSize size = png_size(view, dpi);
    PngRowEncoder encoder(path, size.width, size.height, dpi, observer);
    draw_png_in_bands(scene, view, dpi, size.width, size.height, path, encoder);
    encoder.finish();
}

void write_png(const Scene& scene, const Rect& view, double dpi, AtomicOutputFile& file, RowObserver* observer,
               SpareThreads* spare) {
    const PixelSize size = png_size(view, dpi);
    PngRowEncoder encoder(file, size.width, size.height, dpi, observer, spare);
    draw_png_in_bands(scene, view, dpi, size.width, size.height, file.path().string(), encoder);
    encoder.finish();
}

namespace {

std::string png_in_memory(const Scene& scene, const Rect& view, double dpi, const std::string& path, int band_rows) {
    const PixelSize size = png_size(view, dpi);
    std::string bytes;
    PngRowEncoder encoder(bytes, path, size.width, size.height, dpi);
    draw_png_in_bands(scene, view, dpi, size.width, size.height, path, encoder, band_rows);
    encoder.finish();
    return bytes;
}

}  // namespace

std::string png_image(const Scene& scene, const Rect& view, double dpi, const std::string& path) {
    return png_in_memory(scene, view, dpi, path, PNG_BAND_ROWS);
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
    append_svg_document(out, scene, view);
    room = std::max(room, out.size() + out.size() / 16);
    return out;
}

void write_svg(const Scene& scene, const Rect& view, const std::string& path) {
    write_text_file(path, svg_document(scene, view));
}

}  // namespace mst::plot
