#pragma once
// Writing a figure to files. Both writers take the same scene and view box, so
// the PNG and the SVG show the same figure. Each file is written through an
// AtomicOutputFile (text/atomic_file.hpp): complete under its name or absent
// (the caller's, for a PNG written into a file it commits itself).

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

// The same PNG written into `file`, for the caller to commit (or discard):
// a figure drawn ahead of the point where its file is due. With `spare`
// threads the observer may see the rows on one of them (PngRowEncoder).
void write_png(const Scene& scene, const Rect& view, double dpi, AtomicOutputFile& file,
               RowObserver* observer = nullptr, SpareThreads* spare = nullptr);

// The same PNG file's bytes, made in memory; `path` only names the image in
// messages.
std::string png_image(const Scene& scene, const Rect& view, double dpi, const std::string& path);

// The PNG of png_image drawn in bands of `band_rows` rows (png_image draws a
// few hundred at a time; a band as high as the image is one surface for the
// whole image), to check that bands leave the pixels of a figure as one
// surface draws them (band_raster.cpp says how far that holds).
std::string png_image_in_bands(const Scene& scene, const Rect& view, double dpi, int band_rows);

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

}  // namespace mst::plot
