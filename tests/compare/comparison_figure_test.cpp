// The multi-group comparison figure: the files it writes, the texts its SVG
// holds, its drawing order and the random scatter of its points.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "compare/comparison_figure.hpp"
#include "compare/comparison_layout.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

// Saves the comparison figure of `layout` in `dir` as the comparison does:
// false when only its SVG could not be written.
bool draw_comparison_figure(const ComparisonLayout& layout, const std::string& dir, std::optional<std::uint64_t> seed) {
    FigureSink in_place;
    return in_place.save(comparison_figure_plan(layout, dir, seed));
}

using testing::lines_of;
using testing::read_bytes;
using testing::TempDir;

// Width in pixels from the IHDR chunk of a PNG file.
std::uint32_t png_width(const fs::path& path) {
    const std::string bytes = read_bytes(path);
    // Bytes 1 to 3 of the signature spell PNG. The 8-byte signature and the chunk's length and
    // type come before the width, which puts it at bytes 16 to 19. A file too short or of another
    // kind gives 0, which the check for a positive width reports as a failure.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return 0;
    std::uint32_t w = 0;
    // Most significant byte first: 00 00 17 70 gives 6000. The cast keeps a byte above 7F from
    // being sign-extended over the bits already gathered.
    for (int i = 16; i < 20; ++i) w = (w << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return w;
}

// Renders in memory without touching the disk, so that tests can compare documents line by line.
std::string svg_of(const plot::Figure& fig) {
    const plot::Scene scene = plot::build_scene(fig);
    return plot::svg_document(scene, plot::tight_view(scene, 7.2));
}

// Group g of k: replicate pKd values level_g + spread_g * offsets, as Kd in molar.
GroupResults groups_at(const std::vector<double>& levels, const std::vector<double>& offsets, double spread_step = 0.0) {
    GroupResults groups;
    for (std::size_t g = 0; g < levels.size(); ++g) {
        std::vector<double> kds;
        // The spread cycles with the group index: a step of 0.05 gives 1.0, 1.05, 1.1 and then 1.0
        // again, while the default step of 0 leaves all groups equally wide.
        const double spread = 1.0 + spread_step * static_cast<double>(g % 3);
        // Level 6.0 with offset -0.1 is a pKd of 5.9, stored as a Kd of about 1.26e-6.
        for (double o : offsets) kds.push_back(std::pow(10.0, -(levels[g] + spread * o)));
        groups.push_back({"MST_data_group_" + std::to_string(g + 1), kds});
    }
    return groups;
}

// Two groups, clearly apart: one bracket.
GroupResults two_groups() { return groups_at({6.0, 7.0}, {-0.1, 0.0, 0.12}); }

// Four groups with every pair significant: six brackets on levels 0 to 5.
GroupResults four_groups() { return groups_at({6.0, 6.6, 7.4, 8.0}, {-0.1, 0.02, 0.1}); }

// Eleven noisy groups on a gentle slope: only the pairs nine or ten apart differ.
GroupResults eleven_groups() {
    std::vector<double> levels;
    // The levels run from 6.0 to 6.5. Among eleven groups two pairs are nine apart and one is ten
    // apart, which makes the 3 brackets expected of this case.
    for (int g = 0; g < 11; ++g) levels.push_back(6.0 + 0.05 * g);
    return groups_at(levels, {-0.3, 0.0, 0.25, 0.1}, 0.05);
}

// One zero for each value, in the shape build_comparison_figure asks for. Tests that look at the
// drawing use it to keep random scatter out of the result.
std::vector<std::vector<double>> zero_jitter(const ComparisonLayout& layout) {
    std::vector<std::vector<double>> jitter;
    for (const auto& values : layout.pkd_data) jitter.emplace_back(values.size(), 0.0);
    return jitter;
}

class FigureFolder : public ::testing::Test {
protected:
    TempDir tmp_;
    // Initialised from tmp_, so it must stay declared after it: members are set up in order of
    // declaration.
    const fs::path& dir_ = tmp_.path();
};

// The groups are held as a function, so the data is built when a test runs and not when the cases
// are registered. The name also becomes part of the test's name, so it must be made of letters and
// digits.
struct GroupCountCase {
    const char* name;
    GroupResults (*groups)();
    std::size_t brackets;
};

// GoogleTest finds this by the argument's namespace; without it a failure would show the raw bytes
// of the case.
void PrintTo(const GroupCountCase& c, std::ostream* os) { *os << c.name << " groups"; }

// FigureFolder is already a Test, so the parameter comes through WithParamInterface; TestWithParam
// would bring in a second Test base.
class ComparisonFigureFiles : public FigureFolder, public ::testing::WithParamInterface<GroupCountCase> {};

TEST_P(ComparisonFigureFiles, WritesPngAndSvgWithItsTextsAsText) {
    const ComparisonLayout layout = compute_comparison_layout(GetParam().groups());
    // Makes sure the data gives the intended case. With no brackets the loop over them below would
    // pass without checking anything.
    ASSERT_EQ(layout.brackets.size(), GetParam().brackets);

    // The returned flag is dropped because the test looks for the SVG itself.
    draw_comparison_figure(layout, dir_.string(), std::nullopt);

    const fs::path png = dir_ / "MultiGroup_Comparison_PrismStyle.png";
    const fs::path svg = dir_ / "MultiGroup_Comparison_PrismStyle.svg";
    ASSERT_TRUE(fs::exists(png));
    ASSERT_TRUE(fs::exists(svg));
    EXPECT_GT(png_width(png), 0u);

    const std::string doc = read_bytes(svg);
    // The enclosing > and < tie each match to the whole content of an element, so a text drawn as
    // outlines or buried in a longer one is not found.
    EXPECT_NE(doc.find(">Comparative Binding Analysis<"), std::string::npos);
    // The match ends at the parenthesis because a tag comes next there, in the middle of the axis
    // label.
    EXPECT_NE(doc.find(">Binding Affinity (<"), std::string::npos);
    for (const std::string& name : layout.group_names) {
        EXPECT_NE(doc.find(">" + name + "<"), std::string::npos) << name;
    }
    for (const Bracket& b : layout.brackets) {
        EXPECT_NE(doc.find(">" + b.stars + "<"), std::string::npos) << b.stars;
        std::string escaped = b.p_label;
        // A label such as one with "p <" is escaped in the SVG, so it is searched for in that
        // form. Only the first sign is replaced, which suffices while a label holds no more than
        // one.
        if (const auto lt = escaped.find('<'); lt != std::string::npos) escaped.replace(lt, 1, "&lt;");
        EXPECT_NE(doc.find(">" + escaped + "<"), std::string::npos) << b.p_label;
    }
}

INSTANTIATE_TEST_SUITE_P(GroupCounts, ComparisonFigureFiles,
                         ::testing::Values(GroupCountCase{"two", two_groups, 1},
                                           GroupCountCase{"four", four_groups, 6},
                                           GroupCountCase{"eleven", eleven_groups, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FigureFolder, ElevenGroupsMakeAWiderFigureThanTwo) {
    const fs::path two = dir_ / "two";
    const fs::path eleven = dir_ / "eleven";
    // Separate folders, since both figures are saved under the same file names.
    fs::create_directories(two);
    fs::create_directories(eleven);
    draw_comparison_figure(compute_comparison_layout(two_groups()), two.string(), std::nullopt);
    draw_comparison_figure(compute_comparison_layout(eleven_groups()), eleven.string(), std::nullopt);
    // 10 in against 16.5 in at 600 dpi, give or take the tight box.
    const double ratio = static_cast<double>(png_width(eleven / "MultiGroup_Comparison_PrismStyle.png")) /
                         static_cast<double>(png_width(two / "MultiGroup_Comparison_PrismStyle.png"));
    // The full widths give 16.5 / 10 = 1.65, so the limits leave 0.25 on either side for the
    // cropping.
    EXPECT_GT(ratio, 1.4);
    EXPECT_LT(ratio, 1.9);
}

TEST_F(FigureFolder, AFolderThatCannotBeWrittenThrowsAndLeavesNoSvg) {
    const fs::path missing = dir_ / "missing";
    EXPECT_THROW(draw_comparison_figure(compute_comparison_layout(two_groups()), missing.string(), std::nullopt),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(missing / "MultiGroup_Comparison_PrismStyle.svg"));
}

TEST_F(FigureFolder, EqualValuesEverywhereStillDrawAFigure) {
    // y_range 0: both limits on the common value, widened by the facility.
    const GroupResults flat{{"A", {1e-7, 1e-7}}, {"B", {1e-7, 1e-7, 1e-7}}};
    // Each Kd is 1e-7, so every pKd is 7 and there is neither spread within a group nor a
    // difference between the two.
    draw_comparison_figure(compute_comparison_layout(flat), dir_.string(), std::nullopt);
    EXPECT_TRUE(fs::exists(dir_ / "MultiGroup_Comparison_PrismStyle.png"));
    EXPECT_TRUE(fs::exists(dir_ / "MultiGroup_Comparison_PrismStyle.svg"));
}

TEST(ComparisonFigure, PaletteFillsTheFirstTenBoxesOnly) {
    const ComparisonLayout layout = compute_comparison_layout(eleven_groups());
    const plot::Figure fig = build_comparison_figure(layout, zero_jitter(layout));
    std::vector<plot::Polygon> boxes;
    // Boxes are picked out by their type, in drawing order, so index g below stands for group g.
    // The count of 11 guards that: another polygon on these axes would break it.
    for (const plot::Artist& a : fig.axes.at(0)->artists) {
        if (const auto* p = std::get_if<plot::Polygon>(&a)) boxes.push_back(*p);
    }
    ASSERT_EQ(boxes.size(), 11u);
    for (std::size_t g = 0; g < 10; ++g) {
        EXPECT_EQ(plot::to_hex(boxes[g].face), plot::to_hex(plot::parse_color(*layout.box_colors[g]))) << g;
        EXPECT_GT(boxes[g].face.a * boxes[g].alpha, 0.0) << g;
    }
    // What shows is the colour's alpha times the polygon's, so either one at zero leaves the box
    // empty. Its outline must still be black.
    EXPECT_EQ(boxes[10].face.a * boxes[10].alpha, 0.0);
    EXPECT_EQ(plot::to_hex(boxes[10].edge), "#000000");
}

// Back to front: grid, box, median, points, mean diamond, bracket line, bracket text.
TEST(ComparisonFigure, DrawsItsLayersInOrder) {
    const ComparisonLayout layout = compute_comparison_layout(two_groups());
    // SVG paints elements in document order, so a later line lies on top of an earlier one and
    // line numbers can stand for layers.
    const std::vector<std::string> lines = lines_of(svg_of(build_comparison_figure(layout, zero_jitter(layout))));
    auto first = [&](auto&& pred) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (pred(lines[i])) return static_cast<long>(i);
        }
        return -1L;
    };
    auto has = [](const std::string& line, std::initializer_list<const char*> parts) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const char* p) { return line.find(p) != std::string::npos; });
    };
    const long grid = first([&](const std::string& l) { return has(l, {"stroke=\"#b0b0b0\"", "stroke-dasharray"}); });
    const long box = first([&](const std::string& l) { return has(l, {"fill=\"#2e7d32\""}); });
    const long median = first([&](const std::string& l) { return has(l, {"stroke-width=\"2.5\""}); });
    // Points are black with a white edge and the mean diamond is the reverse, so the pair of
    // colours tells them apart.
    const long points = first([&](const std::string& l) { return has(l, {"fill=\"#000000\"", "stroke=\"#ffffff\""}); });
    const long mean = first([&](const std::string& l) { return has(l, {"fill=\"#ffffff\"", "stroke=\"#000000\""}); });
    const long bracket_text = first([&](const std::string& l) { return has(l, {">***<"}); });
    // A layer that is not found has index -1. With the grid known to be at 0 or later, the chain
    // of strict comparisons also proves that each later layer was found.
    ASSERT_GE(grid, 0);
    EXPECT_LT(grid, box);
    EXPECT_LT(box, median);
    EXPECT_LT(median, points);
    EXPECT_LT(points, mean);
    EXPECT_LT(mean, bracket_text);
}

TEST(ComparisonFigure, JitterIsFreshAtEveryDrawingAndShapedLikeTheValues) {
    ComparisonLayout layout;
    // Only the pKd values are filled in. The group of 3 checks the shape, and the group of 4000 is
    // large enough for the statistics below.
    layout.pkd_data = {std::vector<double>(3, 7.0), std::vector<double>(4000, 6.0)};
    const auto a = draw_point_jitter(layout, std::nullopt);
    const auto b = draw_point_jitter(layout, std::nullopt);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].size(), 3u);
    ASSERT_EQ(a[1].size(), 4000u);
    // Two independent draws of 4000 values practically never agree, so equality would mean that
    // the generator starts from the same state each time.
    EXPECT_NE(a[1], b[1]);

    double sum = 0, squares = 0;
    for (double v : a[1]) {
        sum += v;
        squares += v * v;
    }
    const double n = static_cast<double>(a[1].size());
    const double mean = sum / n;
    const double sd = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.005);  // 6 standard errors
    // For a normal scatter the standard error here is 0.05 / sqrt(2 * 4000), about 0.00056, so the
    // limit is some 7 of them.
    EXPECT_NEAR(sd, 0.05, 0.004);
}

TEST(ComparisonFigure, OnlyThePointsMoveWithTheJitter) {
    const ComparisonLayout layout = compute_comparison_layout(four_groups());
    const auto still = lines_of(svg_of(build_comparison_figure(layout, zero_jitter(layout))));
    const auto moved = lines_of(svg_of(build_comparison_figure(layout, draw_point_jitter(layout, std::nullopt))));
    // The lines are compared pairwise, which makes sense only while both documents have the same
    // number.
    ASSERT_EQ(still.size(), moved.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < still.size(); ++i) {
        if (still[i] == moved[i]) continue;
        ++changed;
        // A line that differs must carry the colours of the points; a box, label or bracket that
        // moved would fail here.
        EXPECT_NE(still[i].find("fill=\"#000000\""), std::string::npos) << still[i];
        EXPECT_NE(still[i].find("stroke=\"#ffffff\""), std::string::npos) << still[i];
    }
    // Without this, a jitter that had no effect at all would pass.
    EXPECT_GT(changed, 0u);
}

TEST(ComparisonFigure, JitterOfTheWrongShapeIsRefused) {
    const ComparisonLayout layout = compute_comparison_layout(two_groups());
    std::vector<std::vector<double>> jitter = zero_jitter(layout);
    // The number of groups stays right and only the second row is one short, so a check of the
    // outer size alone would not catch it.
    jitter[1].pop_back();
    EXPECT_THROW(build_comparison_figure(layout, jitter), std::invalid_argument);
}

}  // namespace
}  // namespace mst
