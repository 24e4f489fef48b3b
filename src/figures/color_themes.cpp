/*
 * Supplies the fixed list of five named colours, built afresh on every call.
 */
#include "figures/color_themes.hpp"

namespace mst {

std::vector<ColorTheme> default_color_themes() {
    return {{"Red", "#D32F2F"},
            {"Green", "#2E7D32"},
            {"Blue", "#1565C0"},
            {"Purple", "#6A1B9A"},
            {"Orange", "#E65100"}};
}

}  // namespace mst
