// The run's record: the Run_ files are written from it alone (each group's
// quality and the comparison's result as recorded, not assessed anew), and
// the manifest names its mode and status by the documented texts.

#include "run/run_record.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_manifest.hpp"
#include "run/run_overview.hpp"
#include "run/run_tables.hpp"
#include "run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

// A completed group with replicate Kd values (M) and nothing else.
GroupRecord completed_group(const std::string& name, std::vector<double> kds) {
    GroupRecord g;
    g.name = name;
    g.ok = true;
    g.replicate_kds = std::move(kds);
    return g;
}

class RunRecordFiles : public WorkingFolder {
protected:
    // A multi-group record of two compared groups, its folder made.
    RunRecord two_group_record() {
        RunRecord run;
        run.settings.draw_figures = false;
        run.working_folder = root_;
        run.output_dir = root_ / "results";
        fs::create_directory(run.output_dir);
        for (const auto& [name, kds] : {std::pair<std::string, std::vector<double>>{"MST_data_A_pH7", {1e-8, 2e-8, 3e-8}},
                                        {"MST_data_B_pH7", {1e-7, 2e-7, 4e-7}}}) {
            run.groups.push_back(make_run_group(name, true, completed_group(name, kds), run.settings));
            store_group_result(run.compared, name, kds);
        }
        record_comparison(run);
        return run;
    }
};

TEST_F(RunRecordFiles, TablesAndPageShowTheRecordedQualityAndComparison) {
    RunRecord run = two_group_record();
    ASSERT_TRUE(run.comparison.has_value());
    // Values no assessment of these groups would give: a writer that
    // assessed them anew would not show them.
    run.groups[0].quality.flags = {Flag::bound_hit};
    run.groups[0].quality.replicates_flagged = 7;
    run.comparison->anova.f_statistic = 123.4567;

    write_run_tables(run);
    const std::string summary = read(run.output_dir / RUN_SUMMARY_FILE);
    EXPECT_NE(summary.find(",7,BOUND_HIT"), std::string::npos) << summary;

    const std::string html = run_overview_html(run, make_overview_images(run));
    EXPECT_NE(html.find("F = 123.4567"), std::string::npos);
    EXPECT_NE(html.find("not meaningful: MST_data_A_pH7: Kd flagged BOUND_HIT"), std::string::npos);
}

TEST_F(RunRecordFiles, TheComparisonIsMadeOnceForTheSameGroupsAndAnewWhenAGroupJoins) {
    RunRecord run = two_group_record();
    // Made when the reports are written and kept for the tables and the page.
    run.comparison->anova.f_statistic = -1.0;
    record_comparison(run);
    ASSERT_TRUE(run.comparison);
    EXPECT_EQ(run.comparison->anova.f_statistic, -1.0);

    store_group_result(run.compared, "MST_data_C_pH7", {1e-6, 2e-6, 3e-6});
    record_comparison(run);
    ASSERT_TRUE(run.comparison);
    EXPECT_EQ(run.comparison->layout.group_names.size(), 3u);
    EXPECT_EQ(pair_tests(run.comparison->layout).size(), 3u);
    EXPECT_GT(run.comparison->anova.f_statistic, 0.0);
}

TEST_F(RunRecordFiles, APageShowsNoComparisonWhenTheRecordHoldsNone) {
    RunRecord run = two_group_record();
    run.compared.pop_back();
    record_comparison(run);
    EXPECT_FALSE(run.comparison.has_value());
    EXPECT_NE(run_overview_html(run, make_overview_images(run)).find("nothing to compare"), std::string::npos);
}

TEST_F(RunRecordFiles, ManifestNamesModeAndStatusByTheDocumentedTexts) {
    RunRecord run = two_group_record();
    const std::vector<std::pair<RunStatus, std::string>> statuses{
        {RunStatus::completed, "completed"},
        {RunStatus::output_errors, "completed_with_output_errors"},
        {RunStatus::inputs_not_analysed, "completed_with_inputs_not_analysed"},
        {RunStatus::nothing_analysed, "nothing_analysed"},
        {RunStatus::interrupted, "interrupted"},
        {RunStatus::failed, "failed"}};
    for (const auto& [status, text] : statuses) {
        run.status = status;
        EXPECT_EQ(manifest_json(run)["status"], text);
    }
    for (const auto& [mode, text] : {std::pair{RunMode::single_group, "single-group"},
                                     std::pair{RunMode::multi_group, "multi-group"}}) {
        run.mode = mode;
        EXPECT_EQ(manifest_json(run)["mode"], text);
    }
}

}  // namespace
}  // namespace mst
