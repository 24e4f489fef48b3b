// Linear tick labels of very small or very large values: a common power of
// ten is taken out and shown once, so that the labels tell the ticks apart
// (residuals of an exact fit are of the order of 1e-10 and below).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "plot/figure.hpp"
#include "plot/scene.hpp"
#include "plot/ticks.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

struct MultiplierCase {
    std::vector<double> ticks;
    std::vector<std::string> labels;
    std::string multiplier;
};

TEST(ScaledTickLabels, TakeOutAPowerOfTenOnlyForVerySmallOrLargeTicks) {
    const MultiplierCase cases[] = {
        {{-2e-10, -1e-10, 0.0, 1e-10, 2e-10}, {"-2", "-1", "0", "1", "2"}, "1e-10"},
        {{0.0, 5e-17, 1e-16, 1.5e-16}, {"0.0", "0.5", "1.0", "1.5"}, "1e-16"},
        {{0.0, 5e-6, 1e-5, 1.5e-5}, {"0.0", "0.5", "1.0", "1.5"}, "1e-5"},
        {{0.0, 5e-5, 1e-4, 1.5e-4}, {"0.00000", "0.00005", "0.00010", "0.00015"}, ""},
        {{0.0, 0.5, 1.0}, {"0.0", "0.5", "1.0"}, ""},
        {{0.0, 250000.0, 500000.0}, {"0", "250000", "500000"}, ""},
        {{0.0, 1e6, 2e6}, {"0", "1", "2"}, "1e6"},
        {{0.0}, {"0"}, ""},
        {{}, {}, ""},
    };
    for (const MultiplierCase& c : cases) {
        const ScaledTickLabels got = scaled_linear_tick_labels(c.ticks);
        EXPECT_EQ(got.labels, c.labels) << c.multiplier;
        EXPECT_EQ(got.multiplier, c.multiplier);
    }
    EXPECT_EQ(scaled_linear_tick_labels({-1e-10, 1e-10}, true).multiplier, "1e\u221210");
}

class TinyValueAxes : public testing::ArialFonts {};

// Texts of a scene, in drawing order, each as the concatenation of its runs.
std::vector<std::string> scene_texts(const Scene& scene) {
    std::vector<std::string> out;
    for (const Command& c : scene.commands) {
        const auto* t = std::get_if<TextCommand>(&c);
        if (!t) continue;
        std::string s;
        for (const TextRun& r : t->block.runs) s += r.text;
        out.push_back(s);
    }
    return out;
}

TEST_F(TinyValueAxes, TickLabelsStayDistinctAndTheFactorIsShownOnce) {
    Figure fig = make_figure(6, 4);
    Axes& ax = add_axes(fig);
    scatter(ax, {0.2, 1.0}, {-3e-11, 3e-11});
    ax.x.tick_positions = {0.6};  // one fixed x tick, so that every other tick label is a y one
    ax.x.tick_labels = {"x"};
    ax.x.label.text = "Fitted Values";
    ax.y.label.text = "Residuals";
    const std::vector<std::string> texts = scene_texts(build_scene(fig));
    std::vector<std::string> y_labels;
    for (const std::string& s : texts) {
        if (s == "Fitted Values") break;  // the axis labels come after all tick labels
        if (s != "x" && s.find("1e") == std::string::npos) y_labels.push_back(s);
    }
    ASSERT_GE(y_labels.size(), 3u);
    EXPECT_EQ(std::set<std::string>(y_labels.begin(), y_labels.end()).size(), y_labels.size());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "1e-11"), 1);
}

}  // namespace
}  // namespace mst::plot
