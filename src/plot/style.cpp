// Process-wide defaults of the plotting facility.
#include "plot/style.hpp"

#include <stdexcept>

namespace mst::plot {

// Created on the first call, which C++ makes thread-safe; later changes through the reference are
// not locked.
PlotStyle& plot_style() {
    static PlotStyle style;
    return style;
}

void set_font_family(const std::vector<std::string>& families) {
    if (families.empty()) throw std::invalid_argument("empty font family list");
    plot_style().font_family = families;
}

std::string join_families(const std::vector<std::string>& families, bool quote_for_css) {
    std::string out;
    for (const auto& f : families) {
        // {"DejaVu Sans", "Arial"} becomes 'DejaVu Sans', Arial for CSS and DejaVu Sans,Arial for
        // Pango, which takes the names unquoted.
        if (!out.empty()) out += quote_for_css ? ", " : ",";
        if (quote_for_css && f.find(' ') != std::string::npos)
            out += "'" + f + "'";
        else
            out += f;
    }
    return out;
}

}  // namespace mst::plot
