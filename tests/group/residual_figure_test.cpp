/*
 * Checks the plotting positions and the line fit behind the residual figure, then the figure as
 * saved to disk. The two numeric helpers are compared with hand formulas. The drawing tests share
 * a fixture that sets the figure style, works in its own temporary directory and puts the earlier
 * style back; they judge the result by file size and by label text found in the SVG.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "group/residual_figure.hpp"

#include "figures/figure_sink.hpp"
#include "plot/style.hpp"

namespace mst {
namespace {

// Saves the residual figure in `dir` as a group's writer saves it.
bool save_residual_figure(const std::vector<double>& y_pred, const std::vector<double>& residuals,
                          const std::string& dir) {
    // The plan's lambda refers to the caller's vectors and does not copy them, so it must not
    // outlive this call.
    FigureSink in_place;
    return in_place.save(FigurePlan{dir, RESIDUAL_FIGURE_NAME, [&] { return residual_figure(y_pred, residuals); }});
}


namespace fs = std::filesystem;

TEST(FillibenMedians, EndsFromTheMedianOfTheExtremesAndInnerFormula) {
    EXPECT_EQ(filliben_medians(1), std::vector<double>{0.5});
    const auto two = filliben_medians(2);
    EXPECT_NEAR(two[1], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(two[0], 1 - std::sqrt(0.5), 1e-15);
    // The ends are 1 - 0.5^(1/5) and 0.5^(1/5), about 0.129 and 0.871; inner points are (i -
    // 0.3175) / (5 + 0.365) with i counted from 1, so the third is 2.6825 / 5.365 = 0.5.
    const auto five = filliben_medians(5);
    const double u5 = std::pow(0.5, 0.2);
    const double expected[] = {1 - u5, (2 - 0.3175) / 5.365, (3 - 0.3175) / 5.365, (4 - 0.3175) / 5.365, u5};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(five[static_cast<std::size_t>(i)], expected[i], 1e-15);
    EXPECT_NEAR(five[2], 0.5, 1e-12) << "symmetric around the median";
}

TEST(LeastSquaresLine, ExactLineAndUndefinedForOnePoint) {
    const LineFit f = least_squares_line({-1, 0, 1, 2}, {-1, 1, 3, 5});
    EXPECT_NEAR(f.slope, 2.0, 1e-12);
    EXPECT_NEAR(f.intercept, 1.0, 1e-12);
    // One point has no spread in x, so the slope comes back as NaN.
    EXPECT_TRUE(std::isnan(least_squares_line({0.0}, {0.3}).slope));
}

class ResidualFigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before apply_figure_style runs, or TearDown would restore the changed style.
        style_ = plot::plot_style();
        silence_warnings();
        apply_figure_style();
        dir_ = fs::temp_directory_path() / ("mst_residual_figure_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        plot::plot_style() = style_;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    plot::PlotStyle style_;
    fs::path dir_;
};

// Degenerate inputs still give both files: one point (no Q-Q line), two
// points, all residuals zero (one histogram bin), and a usual group.
TEST_F(ResidualFigureTest, WritesBothFilesForEveryGroupSize) {
    const struct {
        std::vector<double> y_pred, residuals;
    } cases[] = {
        {{0.5}, {0.01}},
        {{0.2, 0.8}, {0.01, -0.02}},
        {{0.1, 0.5, 0.9}, {0.0, 0.0, 0.0}},
        {{0.0, 0.1, 0.3, 0.6, 0.9, 1.0}, {0.04, -0.03, 0.01, -0.06, 0.02, 0.0}},
    };
    for (const auto& c : cases) {
        // Files left by the previous case would hide a save that wrote nothing.
        fs::remove(dir_ / "Residual_Analysis.png");
        fs::remove(dir_ / "Residual_Analysis.svg");
        save_residual_figure(c.y_pred, c.residuals, dir_.string());
        EXPECT_GT(fs::file_size(dir_ / "Residual_Analysis.png"), 10000u);
        std::ifstream in(dir_ / "Residual_Analysis.svg");
        const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* label : {">Residuals vs Fitted<", ">Q-Q Plot (Normality Test)<", ">Distribution of Residuals<",
                                  ">Scale-Location Plot<", ">\u221a|Residuals|<", ">Fitted Values<", ">Frequency<"})
            EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
}

TEST_F(ResidualFigureTest, PngFailureReachesTheCaller) {
    EXPECT_THROW(save_residual_figure({0.1, 0.5, 0.9}, {0.01, 0.0, -0.01}, (dir_ / "missing").string()),
                 std::runtime_error);
}

}  // namespace
}  // namespace mst
