// Drawing on several threads at once: threads that build, lay out, draw and
// save the gallery figures at the same time write the very files one thread
// writes alone.

#include <gtest/gtest.h>

#include <array>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gallery_figures.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "plot/threads.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

struct Files {
    std::string png, svg;  // bytes
};

struct GalleryFigure {
    const char* name;
    Figure (*make)();
};

// Three sizes (10 × 8, 10 × 9 and 12 × 10 inches), so that a thread's raster
// buffer is reused for a smaller image and grown for a larger one.
const std::array<GalleryFigure, 3> FIGURES{{{"binding", testing::binding_figure},
                                            {"comparison", testing::comparison_figure},
                                            {"primitives", testing::primitives_figure}}};

// Everything a figure goes through, from its description to its files.
Files draw(const GalleryFigure& figure, const std::filesystem::path& dir) {
    const Scene scene = build_scene(figure.make());
    const Rect view = tight_view(scene, 7.2);
    const std::filesystem::path png = dir / (std::string(figure.name) + ".png");
    const std::filesystem::path svg = dir / (std::string(figure.name) + ".svg");
    write_png(scene, view, 600, png.string());
    write_svg(scene, view, svg.string());
    return {testing::read_text(png), testing::read_text(svg)};
}

class DrawingOnThreads : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = plot_style();
        testing::use_house_style();
        prepare_plotting();
    }
    void TearDown() override { plot_style() = saved_; }

private:
    PlotStyle saved_;
};

TEST_F(DrawingOnThreads, WritesTheFilesOneThreadWrites) {
    testing::TempDir tmp;
    std::vector<Files> alone;
    std::filesystem::create_directories(tmp.path() / "alone");
    for (const GalleryFigure& figure : FIGURES) alone.push_back(draw(figure, tmp.path() / "alone"));

    for (const int thread_count : {2, 4}) {
        SCOPED_TRACE(std::to_string(thread_count) + " threads");
        // Every thread draws every figure, each starting with another one, so
        // that different figures are drawn at the same time.
        std::vector<std::vector<Files>> drawn(static_cast<std::size_t>(thread_count),
                                              std::vector<Files>(FIGURES.size()));
        std::vector<std::string> errors(static_cast<std::size_t>(thread_count));
        {
            std::vector<std::jthread> threads;
            for (std::size_t t = 0; t < drawn.size(); ++t) {
                const std::filesystem::path dir = tmp.path() / (std::to_string(thread_count) + "_" + std::to_string(t));
                std::filesystem::create_directories(dir);
                threads.emplace_back([&, t, dir] {
                    try {
                        for (std::size_t k = 0; k < FIGURES.size(); ++k) {
                            const std::size_t i = (t + k) % FIGURES.size();
                            drawn[t][i] = draw(FIGURES[i], dir);
                        }
                    } catch (const std::exception& e) {
                        errors[t] = e.what();
                    }
                });
            }
        }
        for (std::size_t t = 0; t < drawn.size(); ++t) {
            EXPECT_EQ(errors[t], "") << "thread " << t;
            for (std::size_t i = 0; i < FIGURES.size(); ++i) {
                EXPECT_TRUE(drawn[t][i].png == alone[i].png) << FIGURES[i].name << ".png of thread " << t;
                EXPECT_TRUE(drawn[t][i].svg == alone[i].svg) << FIGURES[i].name << ".svg of thread " << t;
            }
        }
    }
}

// A PNG is drawn a band of rows at a time, each band with rows above and
// below it whose pixels are not kept: edges cut at the top of a band would
// otherwise be covered one level differently on the band's first row, and
// strokes near a cut partly left out. For the gallery figures every band
// height, down to one row, gives the bytes of one surface for the whole
// image (a band as high as the image).
TEST_F(DrawingOnThreads, PngDrawnInBandsIsTheImageDrawnWhole) {
    for (const GalleryFigure& figure : FIGURES) {
        const Scene scene = build_scene(figure.make());
        const Rect view = tight_view(scene, 7.2);
        const std::string whole = png_image_in_bands(scene, view, 600, png_size(view, 600).height);
        EXPECT_TRUE(png_image(scene, view, 600, figure.name) == whole) << figure.name << ", default bands";
        for (const int rows : {1, 5, 300})
            EXPECT_TRUE(png_image_in_bands(scene, view, 600, rows) == whole) << figure.name << ", bands of " << rows;
    }
}

// A PNG made in memory is the file write_png writes.
TEST_F(DrawingOnThreads, PngInMemoryIsTheFile) {
    testing::TempDir tmp;
    for (const GalleryFigure& figure : FIGURES) {
        const Scene scene = build_scene(figure.make());
        const Rect view = tight_view(scene, 7.2);
        const std::filesystem::path png = tmp.path() / (std::string(figure.name) + ".png");
        write_png(scene, view, 600, png.string());
        EXPECT_TRUE(png_image(scene, view, 600, png.string()) == testing::read_text(png)) << figure.name;
    }
}

}  // namespace
}  // namespace mst::plot
