// Building a figure description: axes in a panel grid, limits, artists (histograms and box plots
// with their statistics) and legend entries.
#include "plot/figure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mst::plot {
namespace {

// Builds a Figure by plain calls: add_subplots creates axes and place_in_grid positions them, then
// the artist functions append to ax.artists in call order and return the stored artist. Lines,
// scatters, fills and histograms without a colour take the next one from a counter kept per axes,
// wrapping after the last, so call order decides colours. The statistics functions only compute
// numbers, which hist and box_plot_from_stats turn into artists. Legend entries are read back from
// the artists by collect_legend_entries, and unique_legend_entries merges equal labels.
Color next_cycle_color(Axes& ax) {
    const auto i = static_cast<std::size_t>(ax.cycle_index++) % DEFAULT_CYCLE.size();
    return parse_color(DEFAULT_CYCLE[i]);
}

// Tests only that both values are finite; their order is not checked, so lo above hi is stored as
// given.
void check_limits(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi))
        throw std::invalid_argument("Axis limits cannot be NaN or Inf");
}

void place_in_grid(Axes& ax, const SubplotParams& p) {
    const double total_w = p.right - p.left;
    const double total_h = p.top - p.bottom;
    // The gaps are fractions of a cell, so the width holds cols cells plus cols - 1 gaps of wspace
    // cells. From 0.1 to 0.9 with 2 columns and wspace 0.2, a cell is 0.8 / 2.2 = 0.364 wide, and
    // column 1 starts at 0.1 + 0.364 * 1.2 = 0.536 and ends at 0.9.
    const double cell_w = total_w / (ax.cols + p.wspace * (ax.cols - 1));
    const double cell_h = total_h / (ax.rows + p.hspace * (ax.rows - 1));
    ax.left = p.left + ax.col * cell_w * (1.0 + p.wspace);
    ax.width = cell_w;
    // Row 0 is the top row while bottom is measured upwards, so the row's own height and the cells
    // and gaps above it are taken off p.top.
    ax.bottom = p.top - (ax.row + 1) * cell_h - ax.row * cell_h * p.hspace;
    ax.height = cell_h;
}

}  // namespace

Figure make_figure(double width_in, double height_in) {
    Figure fig;
    fig.width_in = width_in;
    fig.height_in = height_in;
    return fig;
}

Axes& add_axes(Figure& fig) { return *add_subplots(fig, 1, 1).front(); }

// The axes come back row by row, cell (r, c) at index r * cols + c. The figure owns them; the
// returned pointers stay valid while fig.axes grows, since only the unique_ptrs move. Zero rows or
// columns add nothing and return an empty list.
std::vector<Axes*> add_subplots(Figure& fig, int rows, int cols) {
    std::vector<Axes*> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            auto ax = std::make_unique<Axes>();
            ax->row = r;
            ax->col = c;
            ax->rows = rows;
            ax->cols = cols;
            place_in_grid(*ax, fig.params);
            // The raw pointer must be taken before the move below empties ax.
            out.push_back(ax.get());
            fig.axes.push_back(std::move(ax));
        }
    }
    return out;
}

void set_xlim(Axes& ax, double lo, double hi) {
    // Both values are checked before either is stored, so a throw leaves the old limits in place.
    check_limits(lo, hi);
    ax.x.min = lo;
    ax.x.max = hi;
}

void set_ylim(Axes& ax, double lo, double hi) {
    check_limits(lo, hi);
    ax.y.min = lo;
    ax.y.max = hi;
}

void grid(Axis& axis, bool major, GridStyle style) {
    // Passing a style here turns the grid on, even if the style says it is hidden.
    style.visible = true;
    (major ? axis.major_grid : axis.minor_grid) = style;
}

Line& line(Axes& ax, std::vector<double> x, std::vector<double> y, LineStyle style) {
    // A colour given by the caller does not advance the cycle, so the next uncoloured artist gets
    // the colour this one would have had.
    if (!style.color) style.color = next_cycle_color(ax);
    Line l;
    l.x = std::move(x);
    l.y = std::move(y);
    l.style = std::move(style);
    return std::get<Line>(ax.artists.emplace_back(std::move(l)));
}

Line& axhline(Axes& ax, double y, LineStyle style) {
    Line& l = line(ax, {0.0, 1.0}, {y, y}, std::move(style));
    // With x in axes coordinates, 0 to 1 spans the full width whatever the x limits are. The
    // change goes through the reference to the artist already stored in ax.
    l.x_coord = Coord::axes;
    return l;
}

Scatter& scatter(Axes& ax, std::vector<double> x, std::vector<double> y, MarkerStyle style) {
    if (!style.face) style.face = next_cycle_color(ax);
    Scatter s;
    s.x = std::move(x);
    s.y = std::move(y);
    s.style = std::move(style);
    return std::get<Scatter>(ax.artists.emplace_back(std::move(s)));
}

ErrorBar& errorbar(Axes& ax, std::vector<double> x, std::vector<double> y, std::vector<double> err,
                   ErrorBar style) {
    style.x = std::move(x);
    style.y = std::move(y);
    // The same errors serve both sides: copied for the low side first, then moved to the high
    // side. The other order would copy an emptied vector.
    style.err_low = err;
    style.err_high = std::move(err);
    return std::get<ErrorBar>(ax.artists.emplace_back(std::move(style)));
}

FillBetween& fill_between(Axes& ax, std::vector<double> x, std::vector<double> y1,
                          std::vector<double> y2, FillBetween style) {
    if (!style.color) style.color = next_cycle_color(ax);
    style.x = std::move(x);
    style.y1 = std::move(y1);
    style.y2 = std::move(y2);
    return std::get<FillBetween>(ax.artists.emplace_back(std::move(style)));
}

Polygon& polygon(Axes& ax, std::vector<double> x, std::vector<double> y, Polygon style) {
    style.x = std::move(x);
    style.y = std::move(y);
    return std::get<Polygon>(ax.artists.emplace_back(std::move(style)));
}

Text& text(Axes& ax, double x, double y, std::string str, TextStyle style, Coord coord,
           std::optional<TextBox> box) {
    Text t;
    t.x = x;
    t.y = y;
    t.coord = coord;
    t.text = std::move(str);
    t.style = style;
    t.box = box;
    return std::get<Text>(ax.artists.emplace_back(std::move(t)));
}

Histogram histogram(const std::vector<double>& values, int bins) {
    Histogram h;
    // Fewer than one bin counts as one, which keeps the division by bins and the clamp to bins - 1
    // valid.
    if (bins < 1) bins = 1;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a finite value lo is still +infinity and hi -infinity; the range 0 to 1 then gives
    // proper edges with all counts zero.
    if (!(lo <= hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    // Equal values would give bins of no width. A histogram of only 3s runs from 2.5 to 3.5.
    if (lo == hi) {
        lo -= 0.5;
        hi += 0.5;
    }
    h.edges.resize(static_cast<std::size_t>(bins) + 1);
    for (int i = 0; i <= bins; ++i) h.edges[static_cast<std::size_t>(i)] = lo + (hi - lo) * i / bins;
    h.counts.assign(static_cast<std::size_t>(bins), 0.0);
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        // Upper edge of each bin is open, except the last bin's.
        auto it = std::upper_bound(h.edges.begin(), h.edges.end(), v);
        // upper_bound finds the first edge above v, and the bin starts one edge earlier. With
        // edges 0, 1, 2, 3, the value 1 gives 2 - 1 = bin 1, while 3 gives 4 - 1 = 3, which the
        // clamp puts in the last bin, 2.
        auto bin = static_cast<std::ptrdiff_t>(it - h.edges.begin()) - 1;
        bin = std::clamp<std::ptrdiff_t>(bin, 0, bins - 1);
        h.counts[static_cast<std::size_t>(bin)] += 1.0;
    }
    return h;
}

Bars& hist(Axes& ax, const std::vector<double>& values, int bins, Bars style) {
    if (!style.face) style.face = next_cycle_color(ax);
    const Histogram h = histogram(values, bins);
    // The style's own positions and sizes are discarded; only its look is kept.
    style.left.clear();
    style.width.clear();
    style.bottom.clear();
    style.height.clear();
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        style.left.push_back(h.edges[i]);
        // There is one more edge than there are counts, so i + 1 stays in range.
        style.width.push_back(h.edges[i + 1] - h.edges[i]);
        style.bottom.push_back(0.0);
        style.height.push_back(h.counts[i]);
    }
    return std::get<Bars>(ax.artists.emplace_back(std::move(style)));
}

double quantile_linear(std::vector<double> values, double q) {
    // NaN compares false with everything, which would break the ordering std::sort relies on.
    // values is a copy, so the caller's data keeps its order.
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    // q must lie in 0 to 1, as a negative position has no index. For 1, 2, 3, 4 and q = 0.25 the
    // position is 0.75, so the result is 1 + (2 - 1) * 0.75 = 1.75.
    const double pos = (static_cast<double>(values.size()) - 1.0) * q;
    const auto i = static_cast<std::size_t>(std::floor(pos));
    const double f = pos - static_cast<double>(i);
    // At q = 1, or with a single value, there is no next value to interpolate towards.
    if (i + 1 >= values.size()) return values.back();
    return values[i] + (values[i + 1] - values[i]) * f;
}

BoxStats box_stats(const std::vector<double>& values, double whisker_iqr) {
    std::vector<double> v;
    for (double x : values)
        if (!std::isnan(x)) v.push_back(x);
    BoxStats s;
    if (v.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan};
    }
    std::sort(v.begin(), v.end());
    s.q1 = quantile_linear(v, 0.25);
    s.median = quantile_linear(v, 0.5);
    s.q3 = quantile_linear(v, 0.75);
    const double iqr = s.q3 - s.q1;
    const double hi_limit = s.q3 + whisker_iqr * iqr;
    const double lo_limit = s.q1 - whisker_iqr * iqr;
    // Whiskers start at the quartiles and only move outwards, so they never end inside the box.
    // For 1, 2, 3, 4, 100 and whisker_iqr 1.5 the quartiles are 2 and 4 and the limits -1 and 7,
    // so the whiskers end at 1 and 4 and 100 lies beyond them.
    s.whisker_high = s.q3;
    s.whisker_low = s.q1;
    for (double x : v) {
        if (x <= hi_limit) s.whisker_high = std::max(s.whisker_high, x);
        if (x >= lo_limit) s.whisker_low = std::min(s.whisker_low, x);
    }
    return s;
}

void box_plot_from_stats(Axes& ax, double position, const BoxStats& s, const BoxPlotStyle& style) {
    const double half = style.width / 2.0;
    // Caps are a fraction of the box: width 0.5 and cap_fraction 0.5 give caps reaching 0.125 to
    // each side of position.
    const double cap_half = half * style.cap_fraction;
    Polygon box;
    // Without a face colour the box is fully transparent and shows only its edge.
    box.face = style.face ? *style.face : Color{0, 0, 0, 0};
    box.edge = style.edge;
    box.edge_width = style.edge_width;
    box.alpha = style.alpha;
    box.zorder = style.zorder;
    polygon(ax, {position - half, position + half, position + half, position - half},
            {s.q1, s.q1, s.q3, s.q3}, box);
    // Each segment carries an explicit colour, so the lines of a box plot take nothing from the
    // axes' colour cycle.
    auto segment = [&](double x0, double y0, double x1, double y1, Color c, double w, double z) {
        LineStyle ls;
        ls.color = c;
        ls.width = w;
        ls.zorder = z;
        line(ax, {x0, x1}, {y0, y1}, ls);
    };
    segment(position, s.q1, position, s.whisker_low, style.whisker_color, style.whisker_width, style.zorder);
    segment(position, s.q3, position, s.whisker_high, style.whisker_color, style.whisker_width, style.zorder);
    segment(position - cap_half, s.whisker_low, position + cap_half, s.whisker_low, style.whisker_color,
            style.whisker_width, style.zorder);
    segment(position - cap_half, s.whisker_high, position + cap_half, s.whisker_high, style.whisker_color,
            style.whisker_width, style.zorder);
    // The median has its own zorder, so it can be stacked apart from the box and whiskers.
    segment(position - half, s.median, position + half, s.median, style.median_color, style.median_width,
            style.median_zorder);
}

BoxStats box_plot(Axes& ax, double position, const std::vector<double>& values, const BoxPlotStyle& style) {
    // Uses the default whisker reach of box_stats; for another, call box_stats with it and pass
    // the result to box_plot_from_stats.
    const BoxStats s = box_stats(values);
    box_plot_from_stats(ax, position, s, style);
    return s;
}

std::vector<LegendEntry> collect_legend_entries(const Axes& ax) {
    std::vector<LegendEntry> out;
    // Labelled error bars are held back and appended after all other entries: an error bar A added
    // before a line B is listed as B, A. Text artists and empty labels give no entry.
    std::vector<LegendEntry> containers;
    for (const Artist& a : ax.artists) {
        std::visit(
            [&](const auto& art) {
                using T = std::decay_t<decltype(art)>;
                if constexpr (std::is_same_v<T, Text>) {
                    return;
                } else if constexpr (std::is_same_v<T, ErrorBar>) {
                    if (!art.label.empty()) containers.push_back({art.label, art});
                } else if constexpr (std::is_same_v<T, Line>) {
                    if (!art.style.label.empty()) out.push_back({art.style.label, art});
                } else if constexpr (std::is_same_v<T, Scatter>) {
                    if (!art.style.label.empty()) out.push_back({art.style.label, art});
                } else {
                    if (!art.label.empty()) out.push_back({art.label, art});
                }
            },
            a);
    }
    out.insert(out.end(), containers.begin(), containers.end());
    return out;
}

std::vector<LegendEntry> unique_legend_entries(const std::vector<LegendEntry>& entries) {
    std::vector<LegendEntry> out;
    for (const auto& e : entries) {
        auto it = std::find_if(out.begin(), out.end(), [&](const LegendEntry& o) { return o.label == e.label; });
        if (it == out.end())
            out.push_back(e);
        else
            it->look = e.look;
    }
    return out;
}

void legend(Axes& ax, LegendStyle style) { ax.legend = std::move(style); }

void subplots_adjust(Figure& fig, const SubplotParams& params) {
    fig.params = params;
    // Each axes remembers its own row, column and grid size, so grids of different shapes in one
    // figure are all placed anew. Axes added later use the stored params.
    for (auto& ax : fig.axes) place_in_grid(*ax, params);
}

}  // namespace mst::plot
