#pragma once
// Process-wide defaults of the plotting facility. Every figure built after a
// change inherits it; set it once at start-up, before any figure exists and
// before worker threads start (every thread reads it; threads.hpp).

#include <string>
#include <vector>

namespace mst::plot {

struct PlotStyle {
    // Ordered family list for ordinary text; characters that the first family
    // lacks come from the next ones (and finally from any installed font that
    // has them, chosen by the system's font matching).
    std::vector<std::string> font_family{"DejaVu Sans"};
    // Generic sans-serif list: upright characters of math text.
    std::vector<std::string> sans_serif{"DejaVu Sans", "Arial", "Helvetica"};
    // Family of the italic letters of math text.
    std::string math_italic_family = "DejaVu Sans";
    // Language tag handed to the text shaper; it steers the choice of fallback
    // fonts for characters the listed families lack ("ko": Korean fonts).
    std::string text_language = "ko";
    double font_size_pt = 10.0;         // base size of every text without its own size
    double axes_linewidth_pt = 0.8;     // frame (spine) width of every axes
    bool svg_text_as_text = true;       // SVG keeps text as <text> (outlines are not supported)
    bool unicode_minus = false;         // false: negative tick labels use U+002D hyphen-minus
};

// The defaults in force (mutable: set them at start-up).
PlotStyle& plot_style();

// Sets the ordinary text's family list. Any non-empty list of names is
// accepted (a name that resolves to no installed font is simply skipped when
// text is set); an empty list throws std::invalid_argument.
void set_font_family(const std::vector<std::string>& families);

// Family list as one text: "Arial, Malgun Gothic" (names with blanks quoted
// when quote_for_css).
std::string join_families(const std::vector<std::string>& families, bool quote_for_css);

}  // namespace mst::plot
