#pragma once
// The analysis settings: the one place a user edits to adapt the program to
// another export format or experiment. Fixed at build time; every part reads
// them by name and nothing changes them during a run.

#include <array>
#include <string_view>

namespace mst {

// File-name wildcard of replicate files ("*" = any run of characters).
inline constexpr std::string_view INPUT_FILE_EXT = "*.csv";
// Only the first this-many entries of a group's file list are read.
inline constexpr int MAX_FILES_TO_PROCESS = 15;
// Field separator of the replicate files.
inline constexpr char DELIMITER = ';';
// Exact header texts of the two columns read from a replicate file.
inline constexpr std::string_view COL_CONC = "Ligand Concentration [M]";
inline constexpr std::string_view COL_FNORM = "Fnorm [\u2030]";  // U+2030 PER MILLE SIGN
// Most points the outlier search removes from one replicate.
inline constexpr int MAX_OUTLIERS_TO_CHECK = 2;
// Total target concentration in molar (20 nM), the same in every sample.
inline constexpr double TARGET_CONC = 2e-08;

struct ColorTheme {
    std::string_view name;
    std::string_view color;  // "#RRGGBB"
};
// One binding superplot per theme, in this order.
inline constexpr std::array<ColorTheme, 5> COLOR_THEMES{{
    {"Red", "#D32F2F"},
    {"Green", "#2E7D32"},
    {"Blue", "#1565C0"},
    {"Purple", "#6A1B9A"},
    {"Orange", "#E65100"},
}};

// Box fill colours of the multi-group comparison plot, in group order; not cycled.
inline constexpr std::array<std::string_view, 10> PRISM_COLORS{
    "#2E7D32", "#1976D2", "#D32F2F", "#FBC02D", "#8E24AA",
    "#F57C00", "#0097A7", "#5D4037", "#616161", "#C2185B"};

// Frame of the statistics text box on the binding superplot.
struct BoxStyle {
    std::string_view boxstyle;   // rounded rectangle, padding 0.6 x font size
    std::string_view facecolor;
    double alpha;                // opacity of fill and frame
    std::string_view edgecolor;
    double linewidth;            // frame width in points
};
inline constexpr BoxStyle BOX_STYLE{"round,pad=0.6", "white", 0.95, "#d0d0d0", 1.5};

// Starting value of Kd in both fits; deliberately not tied to TARGET_CONC.
inline constexpr double KD_START = 2e-08;

}  // namespace mst
