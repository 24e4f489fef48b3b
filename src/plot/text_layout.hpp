#pragma once
// Text layout: splits a label into lines and runs (ordinary text, and math
// segments between dollar signs with italic letters, sub- and superscripts),
// measures every run once through Pango at 72 units per inch (1 unit = 1 point,
// hinting off, unrounded glyph positions), and places the runs. The resulting
// TextBlock is what both renderers draw and what the bounding boxes use.
//
// Math markup inside $...$: letters are italic, digits and other characters
// upright; "_x" / "^x" set one character, "_{...}" / "^{...}" a group, as a
// subscript / superscript at 0.7 of the size; \mathrm{...} and \mathdefault{...}
// set their content upright; \pm, \times, \cdot, \alpha, \beta, \mu, \sqrt and
// \% stand for their characters; spaces are ignored as in TeX. "\$" is a dollar
// sign, and a lone dollar sign leaves the text as it is.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

typedef struct _PangoLayout PangoLayout;

namespace mst::plot {

enum class FontWeight { normal, bold };
enum class FontSlant { upright, italic };

struct FontSpec {
    std::vector<std::string> families{};  // ordered fallback list
    double size_pt = 10.0;
    FontWeight weight = FontWeight::normal;
    FontSlant slant = FontSlant::upright;
};

// A rectangle in points; x to the right, y downwards.
struct Rect {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// One run of text in one font, measured by Pango.
struct TextRun {
    std::string text{};
    FontSpec font{};
    double x = 0.0;         // left end of the run, from the block's left edge
    double baseline = 0.0;  // baseline position, from the block's top edge
    double width = 0.0;     // advance width
    Rect ink{};               // ink extents relative to (x, baseline)
    std::shared_ptr<PangoLayout> layout{};  // shaped run, ready to draw
};

enum class TextAlign { left, center, right };

struct TextBlock {
    std::vector<TextRun> runs{};
    double width = 0.0;   // of the logical box (0, 0, width, height)
    double height = 0.0;
    double first_baseline = 0.0;  // from the top of the box
    double last_baseline = 0.0;
    Rect ink{};  // union of the runs' ink, block coordinates
};

struct TextProps {
    double size_pt = 10.0;
    FontWeight weight = FontWeight::normal;
    double line_spacing = 1.2;  // multiple of the font's "lp" ascent between lines
    TextAlign multi_align = TextAlign::left;  // of the lines within the block
    bool math = true;  // interpret $...$ as math markup
};

// Lays text out with the families of the current plot style. Text that is not
// UTF-8 is first made so (valid_utf8); the runs hold the repaired text. The
// runs are shaped by the calling thread's context: keep the block on this
// thread (threads.hpp).
TextBlock layout_text(std::string_view text, const TextProps& props);

// Logical box of a block united with its ink, in block coordinates.
Rect text_extent(const TextBlock& block);

// Character count of glyphs that no installed font could supply (drawn as
// boxes); 0 when every character found a font.
int unknown_glyph_count(const TextBlock& block);

// Whether the system's font configuration finds any font to set text with.
// Loads that configuration (once per process, as the first text does).
bool any_font_installed();

}  // namespace mst::plot
