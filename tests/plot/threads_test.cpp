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
        // The threads shared their raster memory within its budget: never two
        // of the largest images at once.
        const RasterMemory memory = raster_memory();
        EXPECT_LE(static_cast<double>(memory.peak), 1.6 * static_cast<double>(memory.largest_image));
        // Kept for the next images until the program says it is done drawing.
        EXPECT_GE(memory.held, memory.largest_image);
        release_idle_raster_memory();
        EXPECT_EQ(raster_memory().held, 0u);
        for (std::size_t t = 0; t < drawn.size(); ++t) {
            EXPECT_EQ(errors[t], "") << "thread " << t;
            for (std::size_t i = 0; i < FIGURES.size(); ++i) {
                EXPECT_TRUE(drawn[t][i].png == alone[i].png) << FIGURES[i].name << ".png of thread " << t;
                EXPECT_TRUE(drawn[t][i].svg == alone[i].svg) << FIGURES[i].name << ".svg of thread " << t;
            }
        }
    }
}

// Memory taken ahead for an image (RasterReservation) whose buffer gives
// back the pages beyond it while another thread needs room, then draws a
// larger image than expected: the pages given back are cleared again, and
// the image is the one drawn alone.
TEST_F(DrawingOnThreads, ReservedMemoryThatGaveBackPagesDrawsTheSameImage) {
    testing::TempDir tmp;
    const GalleryFigure& large = FIGURES[2];  // 12 x 10 inches
    const GalleryFigure& small = FIGURES[0];  // 10 x 8 inches
    std::filesystem::create_directories(tmp.path() / "alone");
    const Files alone = draw(large, tmp.path() / "alone");  // leaves its buffer clean and idle
    const Scene small_scene = build_scene(small.make());
    const PixelSize small_size = png_size(tight_view(small_scene, 7.2), 600);
    const std::size_t small_bytes = 4 * static_cast<std::size_t>(small_size.width) * small_size.height;

    std::promise<void> reserved, other_done;
    std::future<void> other_done_seen = other_done.get_future();
    Files ahead;
    std::jthread reserving([&] {
        const RasterReservation reservation(small_bytes);  // takes the large image's buffer
        reserved.set_value();
        other_done_seen.wait();
        std::filesystem::create_directories(tmp.path() / "reserved");
        ahead = draw(large, tmp.path() / "reserved");
    });
    reserved.get_future().wait();
    // Two large images do not fit beside each other: the reserved buffer
    // gives back what it holds beyond the small image.
    std::filesystem::create_directories(tmp.path() / "other");
    const Files other = draw(large, tmp.path() / "other");
    other_done.set_value();
    reserving.join();
    EXPECT_TRUE(other.png == alone.png);
    EXPECT_TRUE(ahead.png == alone.png) << "PNG drawn in a buffer that gave back pages";
    const RasterMemory memory = raster_memory();
    EXPECT_LE(static_cast<double>(memory.peak), 1.6 * static_cast<double>(memory.largest_image));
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
