// The gallery: every primitive of the plotting facility drawn to PNG and SVG.
// It documents the facility by example and is the place to look for visual
// regressions: set MST_PLOT_GALLERY_DIR to keep the files.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gallery_figures.hpp"
#include "plot/figure.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

void save_both(const Figure& fig, const std::filesystem::path& dir, const std::string& name) {
    const Scene scene = build_scene(fig);
    const Rect view = tight_view(scene, 7.2);
    write_png(scene, view, 600, (dir / (name + ".png")).string());
    write_svg(scene, view, (dir / (name + ".svg")).string());
    // Every character found a font, Hangul included.
    for (const Command& c : scene.commands)
        if (const auto* t = std::get_if<TextCommand>(&c)) {
            EXPECT_EQ(unknown_glyph_count(t->block), 0) << name;
        }
}

TEST(Gallery, DrawsEveryPrimitiveToPngAndSvg) {
    const PlotStyle saved = plot_style();
    testing::use_house_style();
    testing::TempDir tmp;
    const char* keep = std::getenv("MST_PLOT_GALLERY_DIR");
    const std::filesystem::path dir = keep ? std::filesystem::path(keep) : tmp.path();
    std::filesystem::create_directories(dir);
    save_both(testing::binding_figure(), dir, "gallery_binding");
    save_both(testing::comparison_figure(), dir, "gallery_comparison");
    save_both(testing::primitives_figure(), dir, "gallery_primitives");
    for (const char* name : {"gallery_binding", "gallery_comparison", "gallery_primitives"}) {
        const auto png = testing::read_bytes(dir / (std::string(name) + ".png"));
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
        const std::string svg = testing::read_text(dir / (std::string(name) + ".svg"));
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
    }
    const std::string svg = testing::read_text(dir / "gallery_comparison.svg");
    EXPECT_NE(svg.find(">MST_data_한국어_그룹</tspan>"), std::string::npos);
    plot_style() = saved;
}

}  // namespace
}  // namespace mst::plot
