// The tight layout of a figure: margins and panel spacing from what its axes
// actually draw around their frames.
#include "plot/layout.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "plot/scene.hpp"
#include "plot/style.hpp"

namespace mst::plot {

// Builds the scene once with the present panel positions, measures how far each panel's drawing
// reaches beyond its frame, and turns that into margins and spacing for subplots_adjust. The outer
// margins come from the panels on the border of the grid, the gaps from pairs of neighbours. The
// first axes alone sets the grid's shape. Work is done in points and converted back to figure
// fractions at the end.
void tight_layout(Figure& fig, double pad) {
    if (fig.axes.empty()) return;
    const Scene scene = build_scene(fig);
    const double fw = scene.width_pt, fh = scene.height_pt;
    const double pad_pt = pad * plot_style().font_size_pt;
    const int rows = fig.axes.front()->rows, cols = fig.axes.front()->cols;
    // Overflow of each panel's decoration beyond its frame, in points.
    std::vector<double> left(static_cast<std::size_t>(rows * cols), 0.0), right(left), top(left), bottom(left);
    for (std::size_t i = 0; i < fig.axes.size(); ++i) {
        const Axes& ax = *fig.axes[i];
        // Axes placed beyond the first axes' grid are not measured, which also keeps k within the
        // vectors.
        if (ax.row >= rows || ax.col >= cols) continue;
        const Rect bb = axes_bbox(scene, static_cast<int>(i));
        const double x0 = ax.left * fw, x1 = (ax.left + ax.width) * fw;
        // Axes fractions count up from the bottom while scene points count downwards: with fh =
        // 100, bottom 0.11 and height 0.77 give y0 = 12 and y1 = 89.
        const double y0 = fh - (ax.bottom + ax.height) * fh, y1 = fh - ax.bottom * fh;
        const auto k = static_cast<std::size_t>(ax.row * cols + ax.col);
        left[k] = std::max(left[k], x0 - bb.x0);
        right[k] = std::max(right[k], bb.x1 - x1);
        top[k] = std::max(top[k], y0 - bb.y0);
        bottom[k] = std::max(bottom[k], bb.y1 - y1);
    }
    auto at = [&](const std::vector<double>& v, int r, int c) { return v[static_cast<std::size_t>(r * cols + c)]; };
    double m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, gap_x = 0, gap_y = 0;
    for (int r = 0; r < rows; ++r) {
        m_left = std::max(m_left, at(left, r, 0));
        m_right = std::max(m_right, at(right, r, cols - 1));
        // A gap has to hold the right overflow of one panel plus the left overflow of the next;
        // the neediest pair sets the one gap used for all columns.
        for (int c = 1; c < cols; ++c) gap_x = std::max(gap_x, at(right, r, c - 1) + at(left, r, c));
    }
    for (int c = 0; c < cols; ++c) {
        m_top = std::max(m_top, at(top, 0, c));
        m_bottom = std::max(m_bottom, at(bottom, rows - 1, c));
        for (int r = 1; r < rows; ++r) gap_y = std::max(gap_y, at(bottom, r - 1, c) + at(top, r, c));
    }
    SubplotParams p = fig.params;
    p.left = (m_left + pad_pt) / fw;
    p.right = 1.0 - (m_right + pad_pt) / fw;
    p.bottom = (m_bottom + pad_pt) / fh;
    p.top = 1.0 - (m_top + pad_pt) / fh;
    if (cols > 1) {
        const double gx = (gap_x + pad_pt) / fw;
        const double w = (p.right - p.left - gx * (cols - 1)) / cols;
        // wspace is a fraction of the panel width, not of the figure: margins 0.1 and 0.9 with two
        // columns and gx = 0.1 give w = 0.35 and wspace of about 0.286.
        p.wspace = gx / w;
    }
    if (rows > 1) {
        const double gy = (gap_y + pad_pt) / fh;
        const double h = (p.top - p.bottom - gy * (rows - 1)) / rows;
        p.hspace = gy / h;
    }
    // When the decoration leaves no room between the margins, the figure keeps the layout it had.
    if (p.left < p.right && p.bottom < p.top) subplots_adjust(fig, p);
}

}  // namespace mst::plot
