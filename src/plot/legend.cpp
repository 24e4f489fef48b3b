// Drawing the legend of an axes: its frame, and per entry a handle that
// copies the look of its artist beside the entry's label.
#include "plot/legend.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plot/shapes.hpp"

namespace mst::plot {
namespace {

// Lays out and emits a legend in page points with y downwards. draw_legend measures every label
// first, because the texts fix the row heights and column widths, these fix the box size, and the
// size is needed to place the box against the frame's edges. Only then does it emit the box,
// followed by a handle and a text for each entry. The handle is a small sample chosen by the
// artist's type and centred on a height derived from the text's baseline.
void draw_legend_handle(Emitter& em, const Artist& look, double x0, double yc, double w, double h) {
    const double xc = x0 + w / 2;
    // The branch is picked at compile time for each artist type; a Text matches none of them, so
    // such an entry gets its label but no handle.
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Line>) {
                // An unset colour becomes a default-built Color here; the axes' colour cycle is
                // not consulted.
                const Color c = faded(a.style.color.value_or(Color{}), a.style.alpha);
                // With Dash::none the sample line is left out, so an entry for a line drawn only
                // with markers shows just its marker.
                if (a.style.dash != Dash::none) {
                    Path p;
                    p.move_to(x0, yc);
                    p.line_to(x0 + w, yc);
                    em.path(std::move(p), std::nullopt, line_stroke(c, a.style.width, a.style.dash));
                }
                if (a.marker != Marker::none)
                    em.path(marker_path(a.marker, xc, yc, a.marker_size), c, std::nullopt);
            } else if constexpr (std::is_same_v<T, Scatter>) {
                const MarkerStyle& s = a.style;
                std::optional<StrokeStyle> stroke;
                if (s.edge_width > 0)
                    stroke = StrokeStyle{faded(s.edge.value_or(s.face.value_or(Color{})), s.alpha), s.edge_width, {},
                                         LineCap::butt, LineJoin::miter};
                // The style's size is an area, while marker_path is given a diameter as in the
                // other branches: 36 square points become 6 points. Negative sizes are raised to 0
                // because their square root would be NaN.
                em.path(marker_path(s.marker, xc, yc, std::sqrt(std::max(s.size, 0.0))),
                        faded(s.face.value_or(Color{}), s.alpha), stroke);
            } else if constexpr (std::is_same_v<T, ErrorBar>) {
                // With a 10 point font and the default handle height h is 7, so the bar runs 5.6
                // points up and down from yc.
                const double half = h * 0.8;  // bar reaches a little beyond the handle box
                Path bar;
                bar.move_to(xc, yc - half);
                bar.line_to(xc, yc + half);
                em.path(std::move(bar), std::nullopt,
                        StrokeStyle{faded(a.bar_color, a.alpha), a.bar_width, {}, LineCap::butt, LineJoin::miter});
                Path caps;
                // Both caps go into one path as separate segments. cap_size is a half-width, so
                // the default of 3 gives caps 6 points wide.
                for (double y : {yc - half, yc + half}) {
                    caps.move_to(xc - a.cap_size, y);
                    caps.line_to(xc + a.cap_size, y);
                }
                em.path(std::move(caps), std::nullopt,
                        StrokeStyle{faded(a.bar_color, a.alpha), a.cap_thickness, {}, LineCap::butt, LineJoin::miter});
                // The marker is emitted after bar and caps so that its face covers the bar's
                // middle.
                if (a.marker != Marker::none)
                    em.path(marker_path(a.marker, xc, yc, a.marker_size), faded(a.marker_face, a.alpha),
                            StrokeStyle{faded(a.marker_edge, a.alpha), a.marker_edge_width, {}, LineCap::butt,
                                        LineJoin::miter});
            } else if constexpr (std::is_same_v<T, FillBetween>) {
                const Color c = faded(a.color.value_or(Color{}), a.alpha);
                std::optional<StrokeStyle> edge;
                // The outline reuses the already faded fill colour, unlike bars and polygons,
                // which have an edge colour of their own.
                if (a.edge_width > 0) edge = StrokeStyle{c, a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), c, edge);
            } else if constexpr (std::is_same_v<T, Bars>) {
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0)
                    edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), faded(a.face.value_or(Color{}), a.alpha), edge);
            } else if constexpr (std::is_same_v<T, Polygon>) {
                std::optional<StrokeStyle> edge;
                if (a.edge_width > 0)
                    edge = StrokeStyle{faded(a.edge, a.alpha), a.edge_width, {}, LineCap::butt, LineJoin::miter};
                em.path(rect_path(x0, yc - h / 2, x0 + w, yc + h / 2), faded(a.face, a.alpha), edge);
            }
        },
        look);
}

}  // namespace

void draw_legend(Emitter& em, const Frame& f, const Axes& ax, const LegendStyle& ls) {
    const std::vector<LegendEntry> entries = ls.entries.empty() ? collect_legend_entries(ax) : ls.entries;
    // Without entries not even the frame is drawn. This return also guarantees at least one row,
    // which the divisions by rows below rely on.
    if (entries.empty()) return;
    const double fs = size_or_base(ls.font_size);
    // A column count of 0 or less is treated as 1, since it is a divisor in the next step.
    const int cols = std::max(1, ls.columns);
    // Division rounded up: 5 entries in 2 columns give (5 + 2 - 1) / 2 = 3 rows, so the columns
    // hold 3 and 2 entries.
    const std::size_t rows = (entries.size() + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols);
    std::vector<TextBlock> texts;
    for (const auto& e : entries) texts.push_back(layout_text(e.label, {.size_pt = fs}));
    const double handle_w = ls.handle_length * fs;
    const double handle_h = ls.handle_height * fs;
    // Row heights: the taller of text and handle, rows aligned across columns.
    std::vector<double> row_h(rows, handle_h);
    std::vector<double> col_w(static_cast<std::size_t>(cols), 0.0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Entries run down a column before starting the next: with 3 rows, entry 4 lands in row 1
        // of column 1. The same mapping is used again when drawing and must stay identical.
        const std::size_t r = k % rows, c = k / rows;
        row_h[r] = std::max(row_h[r], texts[k].height);
        col_w[c] = std::max(col_w[c], handle_w + ls.handle_text_pad * fs + texts[k].width);
    }
    double content_w = 0;
    // Spacing is added before each column except the first, so it appears only between columns;
    // the row heights are summed the same way.
    for (std::size_t c = 0; c < col_w.size(); ++c) content_w += col_w[c] + (c ? ls.column_spacing * fs : 0.0);
    double content_h = 0;
    for (std::size_t r = 0; r < rows; ++r) content_h += row_h[r] + (r ? ls.label_spacing * fs : 0.0);
    const double pad = ls.border_pad * fs;
    const double box_w = content_w + 2 * pad, box_h = content_h + 2 * pad;
    const double gap = ls.border_axes_pad * fs;
    // Starts from the upper right corner; the cases below change just the coordinate that differs.
    // f.y0 is the top edge because y grows downwards.
    double bx = f.x1 - gap - box_w, by = f.y0 + gap;
    switch (ls.loc) {
        // best_upper_right is placed exactly like upper_right; no search for a free spot is made.
        case LegendLoc::best_upper_right:
        case LegendLoc::upper_right: break;
        case LegendLoc::upper_left: bx = f.x0 + gap; break;
        case LegendLoc::lower_left: bx = f.x0 + gap; by = f.y1 - gap - box_h; break;
        case LegendLoc::lower_right: by = f.y1 - gap - box_h; break;
        // Centres the box vertically: a frame from 0 to 200 and a box 60 high give by = 70.
        case LegendLoc::center_right: by = (f.y0 + f.y1 - box_h) / 2; break;
    }
    if (ls.frame) {
        Path frame = ls.rounded ? rounded_rect_path(bx, by, bx + box_w, by + box_h, 0.2 * fs)
                                : rect_path(bx, by, bx + box_w, by + box_h);
        std::optional<StrokeStyle> edge;
        if (ls.edge_width > 0)
            edge = StrokeStyle{faded(ls.edge, ls.frame_alpha), ls.edge_width, {}, LineCap::butt, LineJoin::miter};
        em.path(std::move(frame), faded(ls.face, ls.frame_alpha), edge);
    }
    std::vector<double> row_top(rows);
    // Repeats the sums behind content_h, so the last row ends one pad above the box's lower edge;
    // the spacing added after it is never used.
    double y = by + pad;
    for (std::size_t r = 0; r < rows; ++r) {
        row_top[r] = y;
        y += row_h[r] + ls.label_spacing * fs;
    }
    double x = bx + pad;
    std::vector<double> col_left(static_cast<std::size_t>(cols));
    for (std::size_t c = 0; c < col_left.size(); ++c) {
        col_left[c] = x;
        x += col_w[c] + ls.column_spacing * fs;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t r = k % rows, c = k / rows;
        // Taken by non-const reference because the block is moved into the emitter at the end of
        // the loop; its height and baseline have to be read before that.
        TextBlock& t = texts[k];
        // Text centred in its row; the handle sits 0.35 font sizes above the text's baseline.
        const double text_top = row_top[r] + (row_h[r] - t.height) / 2;
        const double baseline = text_top + t.first_baseline;
        // The 0.35 is half the default handle_height of 0.7, so another handle height shifts the
        // centre. With a 10 point font and a baseline at 100 the handle is centred at 96.5.
        draw_legend_handle(em, entries[k].look, col_left[c], baseline - handle_h / 2, handle_w, handle_h);
        em.text(std::move(t), {col_left[c] + handle_w + ls.handle_text_pad * fs, text_top}, 0.0, Color{0, 0, 0, 1});
    }
}

}  // namespace mst::plot
