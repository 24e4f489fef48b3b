#pragma once
// A backend-neutral description of a figure: a figure holds axes, an axes holds
// two axis scales and a list of artists, each with a z-order. Nothing here
// draws; scene.hpp turns a figure into drawing primitives and save.hpp writes
// them as PNG or SVG; layout.hpp fits the panel grid to what its axes draw.
//
// Units: lengths of lines, markers, ticks and paddings are in points (1/72
// inch); marker sizes of scatter sets are areas in square points, as in the
// usual scientific plotting libraries. Figure sizes are in inches. Every style
// field below shows its default.
//
// Typical use:
//   plot::Figure fig = plot::make_figure(10, 8);
//   plot::Axes& ax = plot::add_axes(fig);
//   ax.x.scale = plot::Scale::log;
//   plot::line(ax, xs, ys, {.color = plot::parse_color("#1565C0"), .width = 4.0});
//   plot::tight_layout(fig);  // plot/layout.hpp
//   plot::subplots_adjust(fig, {.left = 0.12, .bottom = 0.12, .right = 0.95, .top = 0.95});

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plot/color.hpp"
#include "plot/text_layout.hpp"

namespace mst::plot {

// ---------------------------------------------------------------- primitives

enum class Dash { solid, dashed, dotted, dashdot, none };
enum class Marker { none, circle, diamond, square };
enum class Coord { data, axes, figure };  // coordinate system of a position
enum class Scale { linear, log };          // log = base 10
enum class HAlign { left, center, right };
enum class VAlign { top, center, center_baseline, baseline, bottom };

// Style of a straight or curved line.
struct LineStyle {
    std::optional<Color> color{};   // unset: next colour of the axes' cycle
    double width = 1.5;           // points
    Dash dash = Dash::solid;      // patterns scale with the width, as usual
    double alpha = 1.0;           // multiplies the colour's opacity
    double zorder = 2.0;
    std::string label{};            // legend text; empty: no legend entry
};

// Style of a set of markers.
struct MarkerStyle {
    Marker marker = Marker::circle;
    double size = 36.0;                 // area in square points (circle: diameter = sqrt(size))
    std::optional<Color> face{};          // unset: next colour of the axes' cycle
    std::optional<Color> edge{};          // unset: same as the face
    double edge_width = 1.5;            // points; 0: no edge
    double alpha = 1.0;                 // multiplies face and edge opacity
    double zorder = 1.0;
    std::string label{};
};

// Text placement and look.
struct TextStyle {
    double size = 0.0;               // points; 0: the style's base size
    FontWeight weight = FontWeight::normal;
    Color color{0, 0, 0, 1};
    HAlign ha = HAlign::left;
    VAlign va = VAlign::baseline;
    double rotation = 0.0;           // degrees, counter-clockwise
    double line_spacing = 1.2;       // see TextProps
    double zorder = 3.0;
};

// Frame behind a text ("round,pad=0.6" style): padding and corner radius in
// units of the text's font size.
struct TextBox {
    Color face{1, 1, 1, 1};
    Color edge{0, 0, 0, 1};
    double edge_width = 1.0;   // points
    double alpha = 1.0;        // multiplies face and edge opacity
    double pad = 0.3;          // × font size, between text box and frame
    bool rounded = true;       // corner radius = pad
};

// ------------------------------------------------------------------- artists

struct Line {
    std::vector<double> x{}, y{};
    Coord x_coord = Coord::data, y_coord = Coord::data;
    LineStyle style{};
    Marker marker = Marker::none;     // marker at every point
    double marker_size = 6.0;         // diameter in points
};

struct Scatter {
    std::vector<double> x{}, y{};
    MarkerStyle style{};
};

// Vertical error bars with caps and a marker at each point.
struct ErrorBar {
    std::vector<double> x{}, y{};
    std::vector<double> err_low{}, err_high{};  // distances below and above y
    Color bar_color{0, 0, 0, 1};
    double bar_width = 1.5;          // points
    double cap_size = 3.0;           // half-width of a cap in points (cap spans 2 × cap_size)
    double cap_thickness = 1.5;      // points
    Marker marker = Marker::circle;
    double marker_size = 6.0;        // diameter in points
    Color marker_face{1, 1, 1, 1};
    Color marker_edge{0, 0, 0, 1};
    double marker_edge_width = 1.0;  // points
    double alpha = 1.0;
    double zorder = 2.0;
    std::string label{};
};

// The area between two curves over the same x values.
struct FillBetween {
    std::vector<double> x{}, y1{}, y2{};
    std::optional<Color> color{};   // unset: next colour of the cycle
    double alpha = 1.0;
    double edge_width = 1.0;      // outline in the fill colour; 0: none
    double zorder = 1.0;
    std::string label{};
};

// Rectangles standing on a base line (histograms, bar charts).
struct Bars {
    std::vector<double> left{}, width{}, bottom{}, height{};
    std::optional<Color> face{};
    Color edge{0, 0, 0, 0};       // default: no edge
    double edge_width = 1.0;
    double alpha = 1.0;
    double zorder = 1.0;
    std::string label{};
};

// A closed polygon in data coordinates (box-plot boxes and the like).
struct Polygon {
    std::vector<double> x{}, y{};
    Color face{0, 0, 0, 0};
    Color edge{0, 0, 0, 1};
    double edge_width = 1.0;
    double alpha = 1.0;
    double zorder = 1.0;
    std::string label{};
};

struct Text {
    double x = 0.0, y = 0.0;
    Coord coord = Coord::data;
    std::string text{};      // may hold $...$ math markup and '\n'
    TextStyle style{};
    std::optional<TextBox> box{};
};

using Artist = std::variant<Line, Scatter, ErrorBar, FillBetween, Bars, Polygon, Text>;

// ---------------------------------------------------------------- axes parts

enum class TickDir { out, in, inout };

struct TickStyle {
    TickDir direction = TickDir::out;
    double length = 3.5;         // points (minor default 2.0)
    double width = 0.8;          // points (minor default 0.6)
    Color color{0, 0, 0, 1};
    double label_size = 0.0;     // points; 0: base size
    double pad = 3.5;            // points between tick and label
    bool visible = true;
};

struct GridStyle {
    bool visible = false;
    Color color = parse_color(DEFAULT_GRID_COLOR);
    double width = 0.8;          // points
    Dash dash = Dash::solid;
    double alpha = 1.0;
    double zorder = 1.5;         // default: behind lines, above patches
};

struct AxisLabel {
    std::string text{};
    double size = 0.0;           // points; 0: base size
    FontWeight weight = FontWeight::normal;
    double pad = 4.0;            // points between tick labels and label
};

// One axis (x or y) of an axes.
struct Axis {
    Scale scale = Scale::linear;
    std::optional<double> min{}, max{};  // fixed limits; unset: automatic
    double margin = 0.05;            // automatic limits: fraction added on both sides
    TickStyle major{};
    TickStyle minor{.length = 2.0, .width = 0.6};
    std::optional<bool> minor_visible{};  // unset: shown on log axes only
    // Fixed major tick positions and labels (category axes); empty: automatic.
    std::vector<double> tick_positions{};
    std::vector<std::string> tick_labels{};
    double tick_label_rotation = 0.0;   // degrees
    std::optional<HAlign> tick_label_ha{};  // unset: the natural alignment
    FontWeight tick_label_weight = FontWeight::normal;
    GridStyle major_grid{};
    GridStyle minor_grid{};
    AxisLabel label{};
};

struct Spine {
    bool visible = true;
    double width = 0.0;          // points; 0: the style's axes line width
    Color color{0, 0, 0, 1};
};

enum class LegendLoc { best_upper_right, upper_right, upper_left, lower_left, lower_right, center_right };

struct LegendEntry {
    std::string label{};
    Artist look{};  // the artist whose look the handle copies
};

// Lengths in units of the legend's font size, as in the usual libraries.
struct LegendStyle {
    LegendLoc loc = LegendLoc::upper_right;
    double font_size = 0.0;      // points; 0: base size
    bool frame = true;
    bool rounded = true;         // frame corners
    Color face{1, 1, 1, 1};
    Color edge{0.8, 0.8, 0.8, 1};
    double edge_width = 1.0;     // points
    double frame_alpha = 0.8;
    double border_pad = 0.4;     // inside the frame
    double label_spacing = 0.5;  // between entries
    double handle_length = 2.0;
    double handle_height = 0.7;
    double handle_text_pad = 0.8;
    double border_axes_pad = 0.5;  // between frame and axes edge
    double column_spacing = 2.0;
    int columns = 1;
    double zorder = 5.0;
    // Entries in order; empty: collect_legend_entries(axes) at draw time.
    std::vector<LegendEntry> entries{};
};

struct Title {
    std::string text{};
    double size = 0.0;           // points; 0: 1.2 × base size
    FontWeight weight = FontWeight::normal;
    double pad = 6.0;            // points above the axes
};

struct Axes {
    // Position in figure fractions, from the bottom-left corner of the figure.
    double left = 0.125, bottom = 0.11, width = 0.775, height = 0.77;
    // Slot in the figure's panel grid (tight_layout and subplots_adjust use it).
    int row = 0, col = 0, rows = 1, cols = 1;
    Axis x{}, y{};
    Spine spine_left{}, spine_right{}, spine_top{}, spine_bottom{};
    Color face{1, 1, 1, 1};
    Title title{};
    std::vector<Artist> artists{};   // in drawing order within equal z-order
    std::optional<LegendStyle> legend{};
    int cycle_index = 0;           // next colour of DEFAULT_CYCLE
};

// Margins of a panel grid in figure fractions; spacing between panels as a
// fraction of the mean panel width / height.
struct SubplotParams {
    double left = 0.125, bottom = 0.11, right = 0.9, top = 0.88;
    double wspace = 0.2, hspace = 0.2;
};

struct Figure {
    double width_in = 6.4, height_in = 4.8;
    Color face{1, 1, 1, 1};
    SubplotParams params{};
    std::vector<std::unique_ptr<Axes>> axes{};  // stable addresses
};

// ------------------------------------------------------------ building calls

Figure make_figure(double width_in, double height_in);
// One axes filling the default margins (a 1 × 1 grid).
Axes& add_axes(Figure& fig);
// rows × cols panels, row by row from the top left.
std::vector<Axes*> add_subplots(Figure& fig, int rows, int cols);

// Fixed limits; throws std::invalid_argument("Axis limits cannot be NaN or
// Inf") for a non-finite value. Equal limits are widened around the value.
void set_xlim(Axes& ax, double lo, double hi);
void set_ylim(Axes& ax, double lo, double hi);

// Turns grid lines on with the given style for the major or minor ticks.
void grid(Axis& axis, bool major, GridStyle style);

Line& line(Axes& ax, std::vector<double> x, std::vector<double> y, LineStyle style = {});
// Horizontal line at data y across the whole axes width.
Line& axhline(Axes& ax, double y, LineStyle style = {});
Scatter& scatter(Axes& ax, std::vector<double> x, std::vector<double> y, MarkerStyle style = {});
// Symmetric errors: err is both distances.
ErrorBar& errorbar(Axes& ax, std::vector<double> x, std::vector<double> y,
                   std::vector<double> err, ErrorBar style = {});
FillBetween& fill_between(Axes& ax, std::vector<double> x, std::vector<double> y1,
                          std::vector<double> y2, FillBetween style = {});
Polygon& polygon(Axes& ax, std::vector<double> x, std::vector<double> y, Polygon style = {});
Text& text(Axes& ax, double x, double y, std::string str, TextStyle style = {},
           Coord coord = Coord::data, std::optional<TextBox> box = std::nullopt);

// Histogram: `bins` equal bins from the smallest to the largest finite value
// (a range of width 0 is widened to ±0.5 around the value); a value on an
// inner edge belongs to the bin on its right, the largest value to the last bin.
struct Histogram {
    std::vector<double> edges{};   // bins + 1 values
    std::vector<double> counts{};  // bins values
};
Histogram histogram(const std::vector<double>& values, int bins);
Bars& hist(Axes& ax, const std::vector<double>& values, int bins, Bars style = {});

// Box-plot statistics: quartiles and median by linear interpolation at
// (n - 1) q; whiskers at the most extreme values within 1.5 IQR of the box,
// never inside the box. NaN values are ignored; no values gives NaN fields.
struct BoxStats {
    double q1 = 0, median = 0, q3 = 0;
    double whisker_low = 0, whisker_high = 0;
};
double quantile_linear(std::vector<double> values, double q);
BoxStats box_stats(const std::vector<double>& values, double whisker_iqr = 1.5);

struct BoxPlotStyle {
    double width = 0.5;                  // box width in data units
    double cap_fraction = 0.5;           // cap width / box width
    std::optional<Color> face{};           // unset: not filled
    Color edge{0, 0, 0, 1};
    double edge_width = 1.0;             // box outline
    double alpha = 1.0;                  // opacity of fill and outline
    Color whisker_color{0, 0, 0, 1};
    double whisker_width = 1.0;          // whiskers and caps
    Color median_color{0, 0, 0, 1};
    double median_width = 1.0;
    double zorder = 2.0;                 // box; whiskers and caps the same
    double median_zorder = 2.1;          // drawn over the box
};
// One box at `position` from already computed statistics: the box from Q1
// to Q3, whiskers with caps, then the median line.
void box_plot_from_stats(Axes& ax, double position, const BoxStats& stats,
                         const BoxPlotStyle& style = {});
// One box of box_stats(values) at `position`; returns those statistics.
BoxStats box_plot(Axes& ax, double position, const std::vector<double>& values,
                  const BoxPlotStyle& style = {});

// Labelled artists in the order the legend lists them: lines, markers, fills,
// bars and polygons in the order they were added, then error bars.
std::vector<LegendEntry> collect_legend_entries(const Axes& ax);
// One entry per label text: at the place of its first occurrence, with the
// look of its last.
std::vector<LegendEntry> unique_legend_entries(const std::vector<LegendEntry>& entries);
void legend(Axes& ax, LegendStyle style = {});

// Sets the margins of the panel grid (replacing any earlier layout) and
// repositions every axes.
void subplots_adjust(Figure& fig, const SubplotParams& params);

}  // namespace mst::plot
