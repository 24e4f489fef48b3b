#pragma once
// Writing a scene as an SVG document: paths with their fills, strokes and
// clips, and texts as <text> elements that keep the text and name its fonts.

#include <string>

#include "plot/renderer.hpp"

namespace mst::plot {

// Appends the SVG document of the view box of `scene` to `out`.
void append_svg_document(std::string& out, const Scene& scene, const Rect& view);

}  // namespace mst::plot
