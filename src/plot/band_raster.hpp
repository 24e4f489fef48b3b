#pragma once
// Drawing the PNG of a scene a band of rows at a time, each band handed to
// the encoder while its pixels are still in cache.

#include <cstdint>
#include <functional>
#include <string>

#include "plot/png_encoder.hpp"
#include "plot/renderer.hpp"

namespace mst::plot {

// Rows of a band unless a caller asks for others.
inline constexpr int PNG_BAND_ROWS = 256;

// Draws the view of `scene` at `dpi` (an image of width × height pixels,
// opaque in the scene's background) in bands of `band_rows` rows, at most the
// image's height, and hands each band's rows to `encoder`, which sets them
// back to the background. `path` names the image in messages; a drawing
// failure throws std::runtime_error.
void draw_png_in_bands(const Scene& scene, const Rect& view, double dpi, int width, int height,
                       const std::string& path, PngRowEncoder& encoder, int band_rows = PNG_BAND_ROWS);

// What takes each band's rows once they are drawn: `count` rows,
// `stride_bytes` apart, which it leaves set to `background` (Cairo's ARGB32
// layout, opaque).
using BandRowsTaker = std::function<void(std::uint32_t* rows, int count, int stride_bytes, std::uint32_t background)>;

// The drawing of draw_png_in_bands, each band's rows handed to `take` (a
// benchmark times the drawing apart from the encoding this way).
void draw_in_bands(const Scene& scene, const Rect& view, double dpi, int width, int height, const std::string& path,
                   const BandRowsTaker& take, int band_rows = PNG_BAND_ROWS);

}  // namespace mst::plot
