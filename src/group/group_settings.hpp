#pragma once
// What the analysis of a group and the writing of its files read of the
// run's settings. The run makes them from the settings of the whole run;
// the defaults here are the program's, so a default value gives the
// standard analysis and files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "figures/color_themes.hpp"
#include "fit/model_fit.hpp"
#include "fit/outlier_rule.hpp"
#include "group/replicate_reader.hpp"

namespace mst {

// What analyze_group reads.
struct GroupAnalysisSettings {
    // Only the first this-many entries of the group's file list are read.
    int max_files = 15;
    ReplicateFormat format;
    // Total target concentration in molar (20 nM), the same in every sample.
    double target_conc = 2e-08;
    // Most points the outlier search removes from one replicate.
    int max_outliers = 2;
    OutlierRule outlier_rule = OutlierRule::penalty;
    // The signal model of the replicate and global fits.
    SignalModel model = SignalModel::quadratic;
    // True: run the outlier search of a replicate also when it would fit more
    // subsets than its limit, instead of failing the replicate.
    bool force_search = false;

    bool operator==(const GroupAnalysisSettings&) const = default;
};

// What the group's figures and files read beyond its result (which holds the
// settings it was analysed with).
struct GroupOutputSettings {
    // One binding superplot (and caption) per theme, in this order.
    std::vector<ColorTheme> color_themes = default_color_themes();
    // False: no PNG or SVG file is written; the captions still are.
    bool draw_figures = true;
    // The theme of the superplot the overview page shows.
    std::string overview_theme = "Red";
    // Seed of the comparison plot's jitter, for the data-availability statement.
    std::optional<std::uint64_t> seed;

    bool operator==(const GroupOutputSettings&) const = default;
};

// Both, for analysing a group and writing it at once.
struct GroupSettings {
    GroupAnalysisSettings analysis;
    GroupOutputSettings output;

    bool operator==(const GroupSettings&) const = default;
};

}  // namespace mst
