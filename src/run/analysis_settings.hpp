#pragma once
// The analysis settings: how input is found and parsed, how deep the outlier
// search goes, the target concentration of the binding model, the figure
// themes, and the run-time switches beyond them. One value of AnalysisSettings
// is made before a run (from defaults, a configuration file and the command
// line), owned by the driver and passed down; nothing changes it during the
// run. Every field's default is the program's documented default, so a
// default-constructed value reproduces the standard run exactly.
//
// Nothing below the run sees AnalysisSettings: each layer takes its own small
// settings. The group's (GroupAnalysisSettings, GroupOutputSettings) are made
// here from this value; the group passes them on as the reader's
// ReplicateFormat and the replicate fit's RobustFitSettings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "figures/color_themes.hpp"
#include "fit/model_fit.hpp"
#include "fit/outlier_rule.hpp"
#include "group/group_settings.hpp"
#include "group/replicate_reader.hpp"
#include "group/result_quality.hpp"

namespace mst {

struct AnalysisSettings {
    // File-name wildcard of replicate files ("*" = any run of characters).
    std::string input_file_ext = "*.csv";
    // Only the first this-many entries of a group's file list are read.
    int max_files_to_process = 15;
    // Field separator of the replicate files (one ASCII character).
    char delimiter = ';';
    // Exact header texts of the two columns read from a replicate file.
    std::string col_conc = "Ligand Concentration [M]";
    std::string col_fnorm = "Fnorm [\u2030]";  // U+2030 PER MILLE SIGN
    // Most points the outlier search removes from one replicate (0 to 3).
    int max_outliers_to_check = 2;
    // Total target concentration in molar (20 nM), the same in every sample.
    double target_conc = 2e-08;
    // One binding superplot per theme, in this order.
    std::vector<ColorTheme> color_themes = default_color_themes();

    // Beyond the standard settings.
    OutlierRule outlier_rule = OutlierRule::penalty;
    // The signal model of the replicate and global fits.
    SignalModel model = SignalModel::quadratic;
    // The measurement temperature in kelvin (25 °C), for the free energy of
    // binding; read by the run's tables, not by the group.
    double temperature_kelvin = 298.15;
    // Seed of the comparison plot's jitter; nothing = a fresh random seed per run.
    std::optional<std::uint64_t> seed;
    // False: no PNG or SVG file is written; every text output stays.
    bool draw_figures = true;
    // False: no Run_Overview.html page and no screen copies of the figures.
    bool write_overview = true;
    // The theme of the superplots the overview page shows (one of
    // color_themes); nothing = the first of color_themes.
    std::optional<std::string> overview_theme;
    // A replicate file larger than this is refused before it is read (bytes).
    std::uint64_t max_file_bytes = 64ull << 20;
    // A replicate with more usable rows than this fails (the outlier search
    // grows with the cube of the rows).
    int max_points = 384;
    // True: run the outlier search of a replicate also when it would fit more
    // subsets than its limit (see the group analysis), instead of failing it.
    bool force_search = false;
    // Thresholds of the summary's quality flags.
    QualityThresholds flags;

    bool operator==(const AnalysisSettings&) const = default;
};

// A concentration text: a decimal number, optionally followed (with or
// without a blank) by one of the units M, mM, uM, µM, nM, pM; a bare number
// is molar. The value is rounded once, from the decimal text with the unit's
// power of ten applied exactly, so "20nM" is the double nearest 2e-8. Nothing
// when the text is not of that form (the sign and finiteness are the
// caller's to check).
std::optional<double> parse_concentration(std::string_view text);

// A concentration in molar as a short text with the unit that keeps the
// number between 1 and 1000 ("20nM", "500nM", "1.5M") when that text reads
// back as exactly the same double; otherwise the bare molar number in its
// shortest exact form.
std::string concentration_text(double molar);

// A number in TOML syntax that reads back as the same double: the shortest
// such text, with ".0" added to a whole number ("0.5", "5.0", "1e-08").
std::string toml_number(double value);

// `text` as a TOML basic string: in double quotes, with quotes, backslashes
// and control characters escaped.
std::string toml_quoted(std::string_view text);

// A temperature in kelvin as a short text that reads back as exactly the same
// double: in °C ("37C") where that text does, otherwise in kelvin ("310.15K").
std::string temperature_text(double kelvin);

// Every setting as (key, value in TOML syntax), in a fixed order; the keys
// are those of the configuration file. The model and the temperature are
// listed only when they differ from their defaults, so that the records of a
// default run read as they always have.
std::vector<std::pair<std::string, std::string>> setting_entries(const AnalysisSettings& settings);

// "key = value" for each setting that differs from its default, joined by
// ", "; empty when every setting is at its default.
std::string non_default_settings_text(const AnalysisSettings& settings);

// The slices of the settings the layers below the run take.
ReplicateFormat replicate_format(const AnalysisSettings& settings);
GroupAnalysisSettings group_analysis_settings(const AnalysisSettings& settings);
GroupOutputSettings group_output_settings(const AnalysisSettings& settings);
GroupSettings group_settings(const AnalysisSettings& settings);

// The theme of the superplots the overview page shows: the chosen one, or the
// first theme drawn ("Red" when there is none).
std::string overview_theme(const AnalysisSettings& settings);

}  // namespace mst
