/*
 * Checks the numbers and rules behind the statistical plots, without building a scene or a file.
 * Box statistics and histograms are compared with small inputs that can be worked out by hand. The
 * box plot, limit and legend tests act on a bare Axes and then look at the artists, the exception
 * or the legend entries that result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/color.hpp"
#include "plot/figure.hpp"

namespace mst::plot {
namespace {

TEST(BoxStats, QuartilesByLinearInterpolationAndWhiskerRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> values;
        // Listed as Q1, median, Q3, low whisker, high whisker. A quartile lies at position p · (n
        // - 1) of the sorted values, so Q1 of {1, 2} is at 0.25 and gives 1.25. Whiskers end at a
        // data point, not at the limit: with 100 in the input the limit is 4 + 1.5 · 2 = 7, and
        // the whisker stops at 4.
        BoxStats expected;
    } cases[] = {
        {{1, 2, 3, 4, 5}, {2, 3, 4, 1, 5}},
        {{5, 1, 4, 2, 3}, {2, 3, 4, 1, 5}},                     // order does not matter
        {{1, 2, 3, 4, 100}, {2, 3, 4, 1, 4}},                   // 100 beyond Q3 + 1.5 IQR
        {{7.2, 7.5, 7.55, 7.6, 7.65}, {7.5, 7.55, 7.6, 7.5, 7.65}},  // low whisker never above Q1
        {{1, 2}, {1.25, 1.5, 1.75, 1, 2}},
        {{5}, {5, 5, 5, 5, 5}},
        {{3, nan, 1, 2}, {1.5, 2, 2.5, 1, 3}},                  // NaN ignored
        {{-10, 0, 0.5, 1, 1.5}, {0.0, 0.5, 1.0, 0.0, 1.5}},      // -10 below Q1 - 1.5 IQR
    };
    for (const auto& c : cases) {
        const BoxStats s = box_stats(c.values);
        EXPECT_NEAR(s.q1, c.expected.q1, 1e-12);
        EXPECT_NEAR(s.median, c.expected.median, 1e-12);
        EXPECT_NEAR(s.q3, c.expected.q3, 1e-12);
        EXPECT_NEAR(s.whisker_low, c.expected.whisker_low, 1e-12);
        EXPECT_NEAR(s.whisker_high, c.expected.whisker_high, 1e-12);
    }
    // Empty input is no error: it gives NaN.
    EXPECT_TRUE(std::isnan(box_stats({}).median));
}

TEST(BoxPlot, AddsBoxWhiskersCapsAndMedianAboveTheBox) {
    Axes ax;
    const BoxStats s = box_plot(ax, 2.0, {1, 2, 3, 4, 5},
                                {.width = 0.6, .face = parse_color("#2E7D32"), .alpha = 0.6});
    EXPECT_DOUBLE_EQ(s.median, 3.0);
    // The order of the artists matters here, because the checks below pick the box, the first cap
    // and the median by index.
    ASSERT_EQ(ax.artists.size(), 6u);  // box, 2 whiskers, 2 caps, median
    const auto& box = std::get<Polygon>(ax.artists[0]);
    // Corners 0 and 1 are the two ends of a horizontal edge, so their distance is the box width.
    EXPECT_NEAR(box.x[1] - box.x[0], 0.6, 1e-12);
    const auto& cap = std::get<Line>(ax.artists[3]);
    EXPECT_NEAR(cap.x[1] - cap.x[0], 0.3, 1e-12) << "caps half as wide as the box";
    const auto& median = std::get<Line>(ax.artists[5]);
    EXPECT_GT(median.style.zorder, box.zorder);
}

TEST(Histogram, EqualBinsFromMinToMaxWithTheLastEdgeClosed) {
    const Histogram h = histogram({0.0, 0.1, 0.5, 0.99, 1.0}, 10);
    // Ten bins of width 0.1 need eleven edges.
    ASSERT_EQ(h.edges.size(), 11u);
    EXPECT_DOUBLE_EQ(h.edges.front(), 0.0);
    EXPECT_DOUBLE_EQ(h.edges.back(), 1.0);
    EXPECT_EQ(h.counts[0], 1);
    EXPECT_EQ(h.counts[1], 1);  // 0.1 sits on an inner edge: bin to its right
    EXPECT_EQ(h.counts[5], 1);
    // By width alone 1.0 would fall into bin 10, one past the end; the closed last edge keeps it
    // in bin 9.
    EXPECT_EQ(h.counts[9], 2);  // 0.99 and the maximum

    // Equal values span no range, so the edges must be moved apart to both sides of the value for
    // the bins to have a width, and no value may get lost.
    const Histogram same = histogram({0.0, 0.0, 0.0}, 15);
    double total = 0;
    for (double c : same.counts) total += c;
    EXPECT_EQ(total, 3);
    EXPECT_LT(same.edges.front(), 0.0);
    EXPECT_GT(same.edges.back(), 0.0);
}

TEST(Colors, ParsingCycleAndGreyMap) {
    EXPECT_EQ(to_hex(parse_color("C0")), "#1f77b4");
    EXPECT_EQ(to_hex(parse_color("C1")), "#ff7f0e");
    EXPECT_EQ(to_hex(parse_color("#D32F2F")), "#d32f2f");
    EXPECT_DOUBLE_EQ(parse_color("none").a, 0.0);
    EXPECT_THROW(parse_color("#12345"), std::invalid_argument);
    // Grey levels of the replicate curves: first, middle of three, last.
    EXPECT_EQ(to_hex(sample_greys(0.3)), "#cecece");
    EXPECT_EQ(to_hex(sample_greys(0.45)), "#a5a5a5");
    EXPECT_EQ(to_hex(sample_greys(0.6)), "#7a7a7a");
    // The map runs from white at 0 to black at 1, but not in a straight line: that would give a
    // level near 178 at 0.3, where #cecece is 206.
    EXPECT_EQ(to_hex(sample_greys(0.0)), "#ffffff");
    EXPECT_EQ(to_hex(sample_greys(1.0)), "#000000");
}

TEST(Limits, NonFiniteLimitsAreRefused) {
    Axes ax;
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {inf, -inf, std::nan("")}) {
        try {
            set_ylim(ax, 0.0, bad);
            FAIL() << "accepted " << bad;
        } catch (const std::invalid_argument& e) {
            // The wording is compared in full, so changing the message breaks this test.
            EXPECT_STREQ(e.what(), "Axis limits cannot be NaN or Inf");
        }
    }
}

TEST(Legend, OneEntryPerLabelAtFirstPlaceWithLastLookErrorBarsLast) {
    Axes ax;
    // Added first on purpose: the entry must still come out last.
    errorbar(ax, {1}, {1}, {0.1}, {.label = "Mean"});
    line(ax, {1, 2}, {1, 2}, {.color = parse_color("red"), .label = "A"});
    scatter(ax, {1}, {1}, {.label = "B"});
    line(ax, {1, 2}, {1, 2}, {.label = ""});
    line(ax, {1, 2}, {1, 2}, {.color = parse_color("blue"), .label = "A"});
    const auto entries = unique_legend_entries(collect_legend_entries(ax));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "A");
    EXPECT_EQ(entries[1].label, "B");
    EXPECT_EQ(entries[2].label, "Mean");
    // The second "A" line is blue and replaces the red look, while the entry keeps the place of
    // the first one.
    EXPECT_EQ(to_hex(*std::get<Line>(entries[0].look).style.color), "#0000ff");
}

}  // namespace
}  // namespace mst::plot
