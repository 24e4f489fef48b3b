/*
 * Takes one small figure through the whole drawing path, from its description through a scene and
 * a cropped view to a PNG and an SVG in a temporary directory.
 */
#include <gtest/gtest.h>

#include "plot/figure.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

TEST(PlotSmoke, LineAndTextToPngAndSvg) {
    testing::TempDir dir;
    Figure fig = make_figure(4, 3);
    Axes& ax = add_axes(fig);
    line(ax, {0, 1, 2, 3}, {0, 1, 4, 9}, {.dash = Dash::dashed, .label = "squares"});
    text(ax, 1, 5, "$K_d$ = 12.3 nM", {.size = 9});
    ax.x.label.text = "Ligand Concentration [M]";
    ax.y.label.text = "Normalized Fraction Bound";
    legend(ax);
    tight_layout(fig);
    const Scene scene = build_scene(fig);
    const Rect view = tight_view(scene, 7.2);
    write_png(scene, view, 600, (dir.path() / "a.png").string());
    write_svg(scene, view, (dir.path() / "a.svg").string());
    const auto png = testing::read_bytes(dir.path() / "a.png");
    ASSERT_GT(png.size(), 100u);
    const std::string svg = testing::read_text(dir.path() / "a.svg");
    // The closing tag right behind the words shows that the label went out as text in one piece,
    // not as glyph outlines.
    EXPECT_NE(svg.find(">Normalized Fraction Bound</tspan>"), std::string::npos);
}

}  // namespace
}  // namespace mst::plot
