// The comparison figure drawn ahead from what the groups told early is used
// only when it shows the results the comparison is finally given; the files
// written are always those of the figure drawn in place from those results.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "compare/comparison_figure.hpp"
#include "compare/comparison_plot.hpp"
#include "run/comparison_ahead.hpp"
#include "run/run_test_support.hpp"
#include "support/figure_style_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Takes groups through ComparisonAhead and checks the outcome against a plain drawing. Each group
// is announced with expect, which returns a number, and its values, or none, are told under that
// number; close may follow before figures_for is asked for the sink that suits the results given.
// The plot is then made once with that sink and once with a fresh one, and read_file returns both
// outputs byte for byte for comparison. A second test leaves out the queue.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Told {
    std::string name;
    std::optional<std::vector<double>> kds;  // nothing: the group stores no values
};

const std::vector<double> KDS_A{2e-9, 2.5e-9, 1.8e-9}, KDS_B{9e-9, 1.1e-8, 1e-8}, KDS_C{4e-8, 3.5e-8, 5e-8};

using ComparisonAheadTest = testing::FigureStyleTest;

TEST_F(ComparisonAheadTest, DrawingAheadIsUsedOnlyForTheResultsItShows) {
    struct Case {
        const char* name;
        std::vector<Told> told;  // in folder order; told in reverse, as threads may
        bool closed;
        GroupResults given;
        bool used;
    };
    // In the repeated-name case A is told KDS_A under its first number and KDS_C under its last.
    // The figure must hold for A with KDS_C, then B: the later entry in folder order gives the
    // values, the first one the position.
    const Case cases[] = {
        {"every group as told", {{"A", KDS_A}, {"B", KDS_B}, {"C", std::nullopt}}, true,
         {{"A", KDS_A}, {"B", KDS_B}}, true},
        {"a group failed after its fits", {{"A", KDS_A}, {"B", KDS_B}, {"C", KDS_C}}, true,
         {{"A", KDS_A}, {"B", KDS_B}}, false},
        {"other values", {{"A", KDS_A}, {"B", KDS_B}}, true, {{"A", KDS_A}, {"B", KDS_C}}, false},
        {"fewer than two groups told", {{"A", KDS_A}, {"B", std::nullopt}}, true, {{"A", KDS_A}, {"B", KDS_B}}, false},
        {"a name met twice keeps its first place", {{"A", KDS_A}, {"B", KDS_B}, {"A", KDS_C}}, true,
         {{"A", KDS_C}, {"B", KDS_B}}, true},
        {"more groups may come", {{"A", KDS_A}, {"B", KDS_B}}, false, {{"A", KDS_A}, {"B", KDS_B}}, false},
    };
    TempDir tmp;
    FigureQueue queue(2);
    const ComparisonOptions options{7, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in_place = tmp.path() / c.name / "in_place", ahead_dir = tmp.path() / c.name / "ahead";
        fs::create_directories(in_place);
        fs::create_directories(ahead_dir);
        ComparisonAhead comparison(&queue, 0, ahead_dir.string(), options.seed, 1200);
        std::vector<std::size_t> numbers;
        for (const Told& t : c.told) numbers.push_back(comparison.expect(t.name));
        // i is tested before it is lowered, so three groups are told as 2, 1, 0; a condition of i
        // >= 0 would always hold for an unsigned index.
        for (std::size_t i = c.told.size(); i-- > 0;) {
            const Told& t = c.told[i];
            comparison.tell(numbers[i], t.kds ? &*t.kds : nullptr);
            // Group C of the first case is told nullptr first and KDS_C here, yet the figure must
            // hold for A and B alone: having no values is a final word too.
            comparison.tell(numbers[i], &KDS_C);  // a second word does not count
        }
        if (c.closed) comparison.close();

        FigureSink& ahead = comparison.figures_for(c.given);
        // Asked before the plots below, since the second of them is handed this same sink.
        EXPECT_EQ(ahead.holds(ahead_dir.string(), COMPARISON_FIGURE_BASE_NAME), c.used);
        {
            const CoutCapture console;
            FigureSink drawn_here;
            EXPECT_EQ(plot_prism_style_comparison(c.given, in_place.string(), options, drawn_here), 0);
            EXPECT_EQ(plot_prism_style_comparison(c.given, ahead_dir.string(), options, ahead), 0);
        }
        for (const char* ext : {".png", ".svg"}) {
            const std::string file = std::string(COMPARISON_FIGURE_BASE_NAME) + ext;
            // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not the
            // bytes of a whole picture.
            EXPECT_TRUE(read_file(in_place / file) == read_file(ahead_dir / file)) << file << " differs";
        }
        EXPECT_EQ(read_file(in_place / COMPARISON_REPORT_NAME), read_file(ahead_dir / COMPARISON_REPORT_NAME));
        EXPECT_EQ(ahead.take_screen_copies().count(std::string(COMPARISON_FIGURE_BASE_NAME) + ".png"), 1u)
            << "screen copy made while saving";
    }
}

TEST_F(ComparisonAheadTest, NothingIsDrawnAheadWithoutAQueue) {
    TempDir tmp;
    ComparisonAhead comparison(nullptr, 0, tmp.path().string(), 7, 0);
    comparison.tell(comparison.expect("A"), &KDS_A);
    comparison.tell(comparison.expect("B"), &KDS_B);
    comparison.close();
    // The same values as told, with the groups closed, so differing results cannot be why nothing
    // is held.
    const GroupResults given{{"A", KDS_A}, {"B", KDS_B}};
    FigureSink& ahead = comparison.figures_for(given);
    EXPECT_FALSE(ahead.draws_ahead());
    EXPECT_FALSE(ahead.holds(tmp.path().string(), COMPARISON_FIGURE_BASE_NAME));
}

}  // namespace
}  // namespace mst
