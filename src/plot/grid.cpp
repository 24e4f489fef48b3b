// Grid lines across the frame of an axes at the ticks of one axis.
#include "plot/grid.hpp"

#include <utility>

#include "plot/shapes.hpp"

namespace mst::plot {

void draw_grid(Emitter& em, const Frame& f, const std::vector<double>& values, const GridStyle& g, bool is_x) {
    Path p;
    for (double v : values) {
        if (is_x) {
            const double x = f.px(v, Coord::data);
            p.move_to(x, f.y0);
            p.line_to(x, f.y1);
        } else {
            const double y = f.py(v, Coord::data);
            p.move_to(f.x0, y);
            p.line_to(f.x1, y);
        }
    }
    StrokeStyle s = line_stroke(faded(g.color, g.alpha), g.width, g.dash);
    em.path(std::move(p), std::nullopt, s, f.rect());
}

}  // namespace mst::plot
