#pragma once
// The colour themes of the binding superplot: each theme draws the global
// curve, its band and the means in one colour, and names its figure and
// caption files ("MST_Superplot_{name}").

#include <string>
#include <vector>

namespace mst {

struct ColorTheme {
    std::string name;
    std::string color;  // "#RRGGBB"
    bool operator==(const ColorTheme&) const = default;
};

// The five themes in their standard order.
std::vector<ColorTheme> default_color_themes();

}  // namespace mst
