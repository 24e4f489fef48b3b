/*
 * Checks how a string becomes a block of text runs, each with its own font, position and baseline.
 * Parts between dollar signs are set as math, and line breaks stack further lines below. The tests
 * compare runs within a block, or blocks that differ in one setting, so few absolute sizes are
 * fixed.
 */
#include <gtest/gtest.h>

#include "plot/style.hpp"
#include "plot/text_layout.hpp"
#include "plot_test_util.hpp"

namespace mst::plot {
namespace {

using TextLayoutTest = testing::ArialFonts;

TEST_F(TextLayoutTest, SubscriptIsItalicSmallerAndLower) {
    const TextBlock b = layout_text("$K_d$ = 12.3", {.size_pt = 9});
    // The markup itself leaves no run: only "K", "d" and the rest remain.
    ASSERT_EQ(b.runs.size(), 3u);
    const TextRun &k = b.runs[0], &d = b.runs[1], &rest = b.runs[2];
    EXPECT_EQ(k.text, "K");
    EXPECT_EQ(k.font.slant, FontSlant::italic);
    EXPECT_EQ(d.text, "d");
    EXPECT_EQ(d.font.slant, FontSlant::italic);
    // 0.7 · 9 = 6.3 points.
    EXPECT_NEAR(d.font.size_pt, 0.7 * 9, 1e-9);
    EXPECT_GT(d.baseline, k.baseline) << "subscript below the baseline (y grows downwards)";
    EXPECT_EQ(rest.text, " = 12.3");
    EXPECT_EQ(rest.font.families.front(), "Arial");
    EXPECT_DOUBLE_EQ(rest.baseline, k.baseline);
    // The subscript starts exactly where the "K" ends, with no gap added.
    EXPECT_NEAR(d.x, k.x + k.width, 1e-9);
}

TEST_F(TextLayoutTest, SuperscriptDigitIsUprightAndRaised) {
    const TextBlock b = layout_text("$R^2$", {.size_pt = 9});
    ASSERT_EQ(b.runs.size(), 2u);
    EXPECT_EQ(b.runs[0].font.slant, FontSlant::italic);
    EXPECT_EQ(b.runs[1].text, "2");
    // In math only letters are slanted; digits stay upright.
    EXPECT_EQ(b.runs[1].font.slant, FontSlant::upright);
    EXPECT_LT(b.runs[1].baseline, b.runs[0].baseline);
}

TEST_F(TextLayoutTest, DollarSignsWithoutPairStayText) {
    // The first string has a dollar sign without a partner, the second an escaped one, whose
    // backslash is dropped from the text.
    for (const char* s : {"costs $5", "a \\$ b"}) {
        const TextBlock b = layout_text(s, {.size_pt = 8});
        ASSERT_EQ(b.runs.size(), 1u) << s;
        EXPECT_EQ(b.runs[0].font.slant, FontSlant::upright);
    }
    EXPECT_EQ(layout_text("a \\$ b", {.size_pt = 8}).runs[0].text, "a $ b");
}

TEST_F(TextLayoutTest, LinesStackDownwardsWithTheLineSpacing) {
    const TextBlock one = layout_text("Binding Analysis", {.size_pt = 9, .line_spacing = 1.4});
    const TextBlock five = layout_text("Binding Analysis\n\n$K_d$ = 1\n\n$R^2$ = 1", {.size_pt = 9, .line_spacing = 1.4});
    // Empty lines count in full: this text has five lines, two of them blank.
    EXPECT_GT(five.height, 4 * one.height);
    EXPECT_GT(five.last_baseline, five.first_baseline);
    const TextBlock tight = layout_text("A\nB", {.size_pt = 9, .line_spacing = 1.0});
    const TextBlock loose = layout_text("A\nB", {.size_pt = 9, .line_spacing = 2.0});
    EXPECT_GT(loose.height, tight.height);
}

TEST_F(TextLayoutTest, KoreanTextFindsAFontAndMeasuresTheSameAtEveryCall) {
    const TextBlock b = layout_text("MST_data_한국어", {.size_pt = 12, .weight = FontWeight::bold});
    // Zero means that a font with the Korean glyphs was found, even where the first choice lacks
    // them.
    EXPECT_EQ(unknown_glyph_count(b), 0);
    EXPECT_GT(b.width, 0.0);
    const TextBlock again = layout_text("MST_data_한국어", {.size_pt = 12, .weight = FontWeight::bold});
    EXPECT_DOUBLE_EQ(again.width, b.width);
    // Sizes scale linearly: no hinting, no rounding of glyph positions.
    const TextBlock twice = layout_text("MST_data_한국어", {.size_pt = 24, .weight = FontWeight::bold});
    // The tolerance is 2 % of the single width, so 1 % of the doubled one.
    EXPECT_NEAR(twice.width, 2 * b.width, 0.02 * b.width);
}

}  // namespace
}  // namespace mst::plot
