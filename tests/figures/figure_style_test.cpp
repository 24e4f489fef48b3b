/*
 * Saves figures as a PNG and SVG pair, makes either file fail, and checks which warnings reach
 * stderr. The tests that save write into a temporary folder, then read back the files, the task
 * log or the captured console text. The PNG comes first and its failure is an exception, while a
 * failed SVG only makes the save return false, so the two failure tests mirror each other. The
 * style and the warning filter are shared state that the fixture restores, which lets tests change
 * the filter freely.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <glib.h>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "plot/style.hpp"
#include "support/figure_style_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// The house style and shown warnings for each test, put back after it.
class FiguresTest : public testing::FigureStyleTest {
protected:
    // Builds a new figure on each call, because saving empties the figure it is given and one
    // figure could not serve two saves.
    static plot::Figure small_figure() {
        plot::Figure fig = plot::make_figure(3, 2);
        plot::Axes& ax = plot::add_axes(fig);
        plot::line(ax, {0, 1}, {0, 1});
        ax.y.label.text = "Normalized Fraction Bound";
        return fig;
    }
};

TEST_F(FiguresTest, HouseStyleSettings) {
    const plot::PlotStyle& st = plot::plot_style();
    EXPECT_EQ(st.font_family, (std::vector<std::string>{"Arial", "Malgun Gothic"}));
    EXPECT_EQ(st.sans_serif, (std::vector<std::string>{"Arial", "Helvetica", "DejaVu Sans"}));
    EXPECT_EQ(st.math_italic_family, "Arial");
    EXPECT_DOUBLE_EQ(st.font_size_pt, 8.0);
    EXPECT_DOUBLE_EQ(st.axes_linewidth_pt, 2.0);
    EXPECT_FALSE(st.unicode_minus);
    // The SVG check in the next test relies on this setting: it searches the file for the label as
    // readable text.
    EXPECT_TRUE(st.svg_text_as_text);
}

TEST_F(FiguresTest, SavesPngThenSvgAndReleasesTheFigure) {
    TempDir dir;
    plot::Figure fig = small_figure();
    save_figure_pair(std::move(fig), dir.path().string(), "Residual_Analysis");
    // std::move alone changes nothing, so empty axes show that the call itself took the figure's
    // contents.
    EXPECT_TRUE(fig.axes.empty());
    // A missing file makes file_size throw, and the floor of 1000 bytes rules out an empty or
    // nearly empty PNG without fixing its exact size.
    EXPECT_GT(fs::file_size(dir.path() / "Residual_Analysis.png"), 1000u);
    std::ifstream svg(dir.path() / "Residual_Analysis.svg");
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(">Normalized Fraction Bound</tspan>"), std::string::npos);
}

// A figure larger than the largest image at 600 dpi is drawn at the highest
// resolution that fits, with a note in the log; its SVG is complete.
TEST_F(FiguresTest, AFigureBeyondTheRasterLimitIsDrawnAtTheHighestResolutionThatFits) {
    TempDir dir;
    plot::Figure fig = plot::make_figure(80.0, 3.0);  // about 45 000 pixels wide at 600 dpi
    plot::Axes& ax = plot::add_axes(fig);
    plot::line(ax, {0.0, 1.0}, {0.0, 1.0});
    EXPECT_TRUE(save_figure_pair(std::move(fig), dir.path().string(), "Wide"));
    std::ifstream png(dir.path() / "Wide.png", std::ios::binary);
    // Zeros remain in the buffer if the PNG is missing or short, which gives width 0 and fails the
    // lower bound below.
    std::string head(24, '\0');
    png.read(head.data(), 24);
    // A PNG holds its width in bytes 16 to 19, highest byte first, after the signature and the
    // length and type of the header chunk. Bytes 0, 0, 125, 0 would give 125 << 8 = 32000. The
    // casts keep bytes above 127 from turning negative where char is signed.
    const auto width = (static_cast<unsigned char>(head[16]) << 24) | (static_cast<unsigned char>(head[17]) << 16) |
                       (static_cast<unsigned char>(head[18]) << 8) | static_cast<unsigned char>(head[19]);
    EXPECT_LE(width, static_cast<unsigned>(MAX_RASTER_SIDE));
    EXPECT_GT(width, 32000u) << "as large as the limit allows";
    std::ifstream log(dir.path() / "Execution_Task_Log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Note: Wide.png drawn at "), std::string::npos) << text;
    EXPECT_NE(text.find("the highest resolution within the raster size limit"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(dir.path() / "Wide.svg"));
}

TEST_F(FiguresTest, SvgFailureIsAWarningAndALoggedErrorButNeverAFailure) {
    struct Case {
        WarningFilter filter;
        bool shown;
    };
    for (const Case c : {Case{WarningFilter::discard, false}, Case{WarningFilter::show, true}}) {
        TempDir dir;
        fs::create_directory(dir.path() / "Fig.svg");  // the SVG cannot be written over a folder
        set_warning_filter(c.filter);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // Starts as true so that the check for false below can pass only on a value the call
        // returned.
        bool complete = true;
        EXPECT_NO_THROW(complete = save_figure_pair(small_figure(), dir.path().string(), "Fig"));
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(complete);
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "Fig.png"));
        // Whatever the warning filter, the task log names the file and the reason.
        EXPECT_EQ(out.rfind("Error: Fig.svg not written: cannot write '", 0), 0u) << out;
        EXPECT_NE(out.find("(the PNG was saved)\n"), std::string::npos) << out;
        std::ifstream log(dir.path() / "Execution_Task_Log.txt");
        std::string line;
        std::getline(log, line);
        // The console line begins with the message, but the log puts a bracketed stamp before it,
        // so the search starts at the closing bracket.
        EXPECT_NE(line.find("] Error: Fig.svg not written: "), std::string::npos) << line;
        if (c.shown) {
            EXPECT_NE(err.find("SVG 저장 실패 (PNG는 저장됨): "), std::string::npos) << err;
            EXPECT_NE(err.find("Fig.svg"), std::string::npos) << "the reason names the file";
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
    }
}

TEST_F(FiguresTest, PngFailurePropagatesAndNoSvgIsAttempted) {
    TempDir dir;
    // A folder that does not exist, and a PNG name taken by a folder.
    const std::string missing = (dir.path() / "missing").string();
    // The save does not create a missing output folder; it throws.
    EXPECT_THROW(save_figure_pair(small_figure(), missing, "Fig"), std::runtime_error);
    fs::create_directory(dir.path() / "Fig.png");
    // Held in a named variable so that its axes can still be inspected after the exception.
    plot::Figure fig = small_figure();
    EXPECT_THROW(save_figure_pair(std::move(fig), dir.path().string(), "Fig"), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "Fig.svg"));
    EXPECT_TRUE(fig.axes.empty()) << "released on the failure path too";
}

TEST_F(FiguresTest, WarningsShowOrVanishByTheFilter) {
    set_warning_filter(WarningFilter::show);
    ::testing::internal::CaptureStderr();
    raise_warning("visible");
    // The whole text is compared, so the prefix, the line end and the absence of other output are
    // all checked.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: visible\n");
    silence_warnings();
    EXPECT_EQ(warning_filter(), WarningFilter::discard);
    ::testing::internal::CaptureStderr();
    raise_warning("hidden");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(FiguresTest, LibraryWarningsPassTheSameFilter) {
    silence_warnings();
    ::testing::internal::CaptureStderr();
    // These go through GLib's own logging and not through raise_warning, so they test that the
    // filter covers that route too.
    g_warning("a warning from a library below the plotting layer");
    g_message("and a message");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    set_warning_filter(WarningFilter::show);
    ::testing::internal::CaptureStderr();
    g_warning("shown now");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("shown now"), std::string::npos);
}

}  // namespace
}  // namespace mst
