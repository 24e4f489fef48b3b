#pragma once
// Colours: straight (not premultiplied) RGBA with components in [0, 1].

#include <array>
#include <string>
#include <string_view>

namespace mst::plot {

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;  // opacity; 0 = invisible
};

// "#rrggbb", "#rrggbbaa", "C0".."C9" (the default cycle), and the names
// white, black, red, green, blue, gray/grey, none. Throws std::invalid_argument
// on anything else.
Color parse_color(std::string_view text);

// The same colour with its opacity multiplied by alpha.
Color with_alpha(Color c, double alpha);

// "#rrggbb" of the colour (opacity dropped), components rounded to 8 bits.
std::string to_hex(Color c);

// Default colour cycle ("tab10"): a new line or marker set without a colour of
// its own takes the next one of these.
inline constexpr std::array<std::string_view, 10> DEFAULT_CYCLE{
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Default grid-line colour.
inline constexpr std::string_view DEFAULT_GRID_COLOR = "#b0b0b0";

// Sequential white-to-black grey map (ColorBrewer's nine-class "Greys") with
// 256 levels: p in [0, 1] picks level floor(256 p) (clamped to 0..255), whose
// grey is the piecewise-linear interpolation of the nine anchors at level/255.
// The result is rounded to 8 bits per channel.
Color sample_greys(double p);

}  // namespace mst::plot
