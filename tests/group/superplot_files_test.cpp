// One theme's superplot as a group writes it: the figure's files, its
// caption and its log line, in that order, and failures that stop the call.
#include "group/group_writer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "figures/figure_style.hpp"
#include "figures/superplot.hpp"
#include "fit/binding_model.hpp"
#include "plot/style.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;
constexpr double INF = std::numeric_limits<double>::infinity();

// Reads in binary so that the comparison with the generated caption is byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 1 × 1 covariance matrix, since Kd is the one fitted parameter here. Infinity passes through
// unchanged.
Eigen::MatrixXd variance(double v) { return Eigen::MatrixXd::Constant(1, 1, v); }

// ------------------------------------------------------------ whole figure

// A small three-replicate group: 8 concentrations, points around the model.
class SuperplotFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The style is shared by the whole program, so the copy is taken before apply_figure_style
        // changes it; TearDown puts it back.
        style_ = plot::plot_style();
        apply_figure_style();
        dir_ = fs::temp_directory_path() / ("mst_superplot_test_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);

        const std::vector<double> kds{2.5e-8, 3.2e-8, 4.1e-8};
        // Tripling from 1e-9 gives seven values, the last 7.29e-7, as 2.187e-6 is past the limit.
        for (double c = 1e-9; c < 2e-6; c *= 3) conc_.push_back(c);
        // Replicates are stored one after another, so value i of replicate r sits at r *
        // conc_.size() + i, the index the loop below relies on.
        for (std::size_t r = 0; r < kds.size(); ++r) {
            const std::vector<double> y = global_binding_model(conc_, kds[r], kTarget);
            all_conc_.insert(all_conc_.end(), conc_.begin(), conc_.end());
            all_fb_.insert(all_fb_.end(), y.begin(), y.end());
        }
        for (std::size_t i = 0; i < conc_.size(); ++i) {
            double sum = 0, sq = 0;
            for (std::size_t r = 0; r < kds.size(); ++r) sum += all_fb_[r * conc_.size() + i];
            // The 3 here and the 2 in the standard deviation (n - 1) are tied to the three entries
            // of kds; adding a replicate means changing both.
            const double m = sum / 3;
            for (std::size_t r = 0; r < kds.size(); ++r)
                sq += (all_fb_[r * conc_.size() + i] - m) * (all_fb_[r * conc_.size() + i] - m);
            mean_.push_back(m);
            std_.push_back(std::sqrt(sq / 2));
        }
        kds_ = kds;
    }
    void TearDown() override {
        plot::plot_style() = style_;
        std::error_code ec;
        // The error code overloads keep cleanup from throwing. Write access is restored first,
        // because a read-only folder could not be emptied.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // Kd, variance and R² reach the writer twice, through the lambda for the figure and through
    // fit, so both sets must stay equal. Failures leave this call as exceptions, which the tests
    // below catch.
    void draw(const char* theme_name, double kd_variance) {
        // The plan as the group's figures describe it, saved as the group's writer saves it.
        const FigurePlan plan{dir_.string(), superplot_name(theme_name), [this, kd_variance] {
                                  return superplot_figure({all_conc_, all_fb_}, {conc_, mean_, std_}, 3.2e-8,
                                                          variance(kd_variance), 0.99, kds_, "#6A1B9A", kTarget);
                              }};
        GlobalFitResult fit;
        fit.glob_kd = 3.2e-8;
        fit.pcov_g = variance(kd_variance);
        fit.r2 = 0.99;
        FigureSink in_place;
        plot_combined_analysis(plan, fit, kds_.size(), ColorTheme{theme_name, "#6A1B9A"}, kTarget, dir_.string(),
                               in_place);
    }

    // Keeps what follows the first "] " of each line, which drops the varying prefix. Every line
    // is expected to have that mark. A missing log gives an empty list.
    std::vector<std::string> log_messages() const {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "Execution_Task_Log.txt");
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find("] ") + 2));
        return out;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared with a
        // fixed list. Folders are listed too.
        std::sort(out.begin(), out.end());
        return out;
    }

    plot::PlotStyle style_;
    fs::path dir_;
    std::vector<double> conc_, mean_, std_, all_conc_, all_fb_, kds_;
};

TEST_F(SuperplotFiles, WritesFiguresCaptionAndLogLineInOrder) {
    draw("Purple", 1.5e-18);

    EXPECT_EQ(files(), (std::vector<std::string>{"Execution_Task_Log.txt", "Figure_Caption_Purple.txt",
                                                 "MST_Superplot_Purple.png", "MST_Superplot_Purple.svg"}));
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"Saved Plot: MST_Superplot_Purple.png (Theme: Purple)"}));
    const auto png = fs::last_write_time(dir_ / "MST_Superplot_Purple.png");
    const auto svg = fs::last_write_time(dir_ / "MST_Superplot_Purple.svg");
    const auto caption = fs::last_write_time(dir_ / "Figure_Caption_Purple.txt");
    const auto log = fs::last_write_time(dir_ / "Execution_Task_Log.txt");
    // Equal times are allowed, since files written quickly one after another can get the same
    // timestamp.
    EXPECT_LE(png, svg);
    EXPECT_LE(svg, caption);
    EXPECT_LE(caption, log);

    const std::string caption_text = read_file(dir_ / "Figure_Caption_Purple.txt");
    // The caption takes the standard error, the square root of the variance handed to draw.
    EXPECT_EQ(caption_text, generate_figure_caption(3.2e-8, std::sqrt(1.5e-18), 0.99, 3, kTarget, "Purple"));
    EXPECT_NE(caption_text.find("solid purple line"), std::string::npos);

    const std::string svg_text = read_file(dir_ / "MST_Superplot_Purple.svg");
    for (const char* label : {"Normalized Fraction Bound", "Ligand Concentration [M]", "Individual Replicates",
                              "95% Confidence Interval", "Mean \u00b1 SD (n=3)", "Binding Analysis", "Ind. Fit 3",
                              "Global Fit"}) {
        // The leading ">" requires the label to open an SVG text element's content, so it must be
        // stored as text and not as outlines.
        EXPECT_NE(svg_text.find(std::string(">") + label), std::string::npos) << label;
    }
    // 3.2e-8 M is 32.0 nM, and sqrt(1.5e-18) = 1.22e-9 M is rounded to 1.2 nM.
    EXPECT_NE(svg_text.find("32.0 \u00b1 1.2 nM"), std::string::npos);
}

TEST_F(SuperplotFiles, StepsFailInOrderAndStopTheCall) {
    // A folder in the place of the caption: the figures are written, the log line is not.
    fs::create_directory(dir_ / "Figure_Caption_Red.txt");
    EXPECT_THROW(draw("Red", 1e-18), std::runtime_error);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "MST_Superplot_Red.png"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "MST_Superplot_Red.svg"));
    EXPECT_FALSE(fs::exists(dir_ / "Execution_Task_Log.txt"));

    // A folder in the place of the PNG: nothing after it is attempted.
    fs::create_directory(dir_ / "MST_Superplot_Green.png");
    EXPECT_THROW(draw("Green", 1e-18), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir_ / "MST_Superplot_Green.svg"));
    EXPECT_FALSE(fs::exists(dir_ / "Figure_Caption_Green.txt"));
    // This check still holds after the Red call, because that one stopped before its log line.
    EXPECT_FALSE(fs::exists(dir_ / "Execution_Task_Log.txt"));
}

TEST_F(SuperplotFiles, InfiniteKdVarianceFailsBeforeAnyFile) {
    // The exception type sets this apart from the write failures above, which are runtime errors.
    // The empty folder shows that no log line was written either.
    EXPECT_THROW(draw("Blue", INF), std::invalid_argument);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace mst
