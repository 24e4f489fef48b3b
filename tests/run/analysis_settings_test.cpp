// What the run hands down of its settings: the group's analysis and output
// settings and the replicate format, made from the whole run's settings.

#include "run/analysis_settings.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mst {
namespace {

// The layers below the run keep the program's defaults in their own
// settings (for their tests and tools); they must be the run's defaults.
TEST(SettingsHandedDown, DefaultsAreTheRunsDefaults) {
    const AnalysisSettings defaults;
    EXPECT_EQ(replicate_format(defaults), ReplicateFormat{});
    EXPECT_EQ(group_analysis_settings(defaults), GroupAnalysisSettings{});
    EXPECT_EQ(group_output_settings(defaults), GroupOutputSettings{});
    EXPECT_EQ(group_settings(defaults), GroupSettings{});
}

struct HandedDown {
    std::string setting;
    std::function<void(AnalysisSettings&)> set;
    // What the group's settings become (from their defaults); nothing for a
    // setting the group does not read.
    std::function<void(GroupSettings&)> expect;
};

// Each setting reaches the group on its own, and only where the group reads it.
TEST(SettingsHandedDown, EachSettingReachesTheGroupWhereItIsRead) {
    const std::vector<HandedDown> cases{
        {"max_files", [](auto& s) { s.max_files_to_process = 4; }, [](auto& g) { g.analysis.max_files = 4; }},
        {"delimiter", [](auto& s) { s.delimiter = '\t'; }, [](auto& g) { g.analysis.format.delimiter = '\t'; }},
        {"conc_column", [](auto& s) { s.col_conc = "Conc"; }, [](auto& g) { g.analysis.format.col_conc = "Conc"; }},
        {"signal_column", [](auto& s) { s.col_fnorm = "Signal"; },
         [](auto& g) { g.analysis.format.col_fnorm = "Signal"; }},
        {"max_file_bytes", [](auto& s) { s.max_file_bytes = 1000; },
         [](auto& g) { g.analysis.format.max_file_bytes = 1000; }},
        {"max_points", [](auto& s) { s.max_points = 20; }, [](auto& g) { g.analysis.format.max_points = 20; }},
        {"target_conc", [](auto& s) { s.target_conc = 5e-9; }, [](auto& g) { g.analysis.target_conc = 5e-9; }},
        {"max_outliers", [](auto& s) { s.max_outliers_to_check = 3; }, [](auto& g) { g.analysis.max_outliers = 3; }},
        {"outlier_rule", [](auto& s) { s.outlier_rule = OutlierRule::studentized; },
         [](auto& g) { g.analysis.outlier_rule = OutlierRule::studentized; }},
        {"force_search", [](auto& s) { s.force_search = true; }, [](auto& g) { g.analysis.force_search = true; }},
        {"model", [](auto& s) { s.model = SignalModel::hill; }, [](auto& g) { g.analysis.model = SignalModel::hill; }},
        {"temperature", [](auto& s) { s.temperature_kelvin = 310.15; }, [](auto&) {}},
        {"themes",
         [](auto& s) { s.color_themes = {{"Blue", "#1565C0"}, {"Red", "#D32F2F"}}; },
         [](auto& g) {
             g.output.color_themes = {{"Blue", "#1565C0"}, {"Red", "#D32F2F"}};
             g.output.overview_theme = "Blue";  // the first theme drawn
         }},
        {"no themes", [](auto& s) { s.color_themes.clear(); }, [](auto& g) { g.output.color_themes.clear(); }},
        {"no_figures", [](auto& s) { s.draw_figures = false; }, [](auto& g) { g.output.draw_figures = false; }},
        {"overview_theme", [](auto& s) { s.overview_theme = "Purple"; },
         [](auto& g) { g.output.overview_theme = "Purple"; }},
        {"overview_theme not drawn",
         [](auto& s) {
             s.color_themes = {{"Green", "#2E7D32"}};
             s.overview_theme = "Purple";
         },
         [](auto& g) {
             g.output.color_themes = {{"Green", "#2E7D32"}};
             g.output.overview_theme = "Green";
         }},
        {"seed", [](auto& s) { s.seed = 7; }, [](auto& g) { g.output.seed = 7; }},
        {"pattern", [](auto& s) { s.input_file_ext = "*.txt"; }, [](auto&) {}},
        {"no_overview", [](auto& s) { s.write_overview = false; }, [](auto&) {}},
        {"flag_min_replicates", [](auto& s) { s.flags.min_replicates = 5; }, [](auto&) {}},
    };
    for (const HandedDown& c : cases) {
        AnalysisSettings settings;
        c.set(settings);
        GroupSettings expected;
        c.expect(expected);
        EXPECT_EQ(group_settings(settings), expected) << c.setting;
        EXPECT_EQ(group_analysis_settings(settings), expected.analysis) << c.setting;
        EXPECT_EQ(group_output_settings(settings), expected.output) << c.setting;
        EXPECT_EQ(replicate_format(settings), expected.analysis.format) << c.setting;
    }
}

}  // namespace
}  // namespace mst
