#pragma once
// The analysis settings: how input is found and parsed, how deep the outlier
// search goes, the target concentration of the binding model, the figure
// themes, and the run-time switches beyond them. One value of AnalysisSettings
// is made before a run (from defaults, a configuration file and the command
// line), owned by the driver and passed down; nothing changes it during the
// run. Every field's default is the program's documented default, so a
// default-constructed value reproduces the standard run exactly.
//
// Each subsystem takes only the fields it reads (the binding model its target
// concentration, the reader its columns and delimiter, ...), so a setting that
// is not passed on is a compile error, not a silently used default.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mst {

struct ColorTheme {
    std::string name;
    std::string color;  // "#RRGGBB"
    bool operator==(const ColorTheme&) const = default;
};

// The five themes in their standard order.
std::vector<ColorTheme> default_color_themes();

// How the replicate fit decides which points are outliers.
enum class OutlierRule {
    penalty,      // exhaustive search, RMSE x (1 + 0.05 per dropped point), the default
    none,         // every point is used
    studentized,  // drop a point only when its externally studentized residual exceeds
                  // the Bonferroni-corrected two-sided t quantile (alpha 0.05), one at a time
};
std::string_view outlier_rule_name(OutlierRule rule);
std::optional<OutlierRule> parse_outlier_rule(std::string_view name);

// Thresholds of the quality flags in the run summary (see the README's flag
// table); none of them changes a fit or a report.
struct QualityThresholds {
    // KD_ABOVE_RANGE: replicate Kd above this fraction of its highest concentration used.
    double kd_above_max_conc = 0.5;
    // KD_BELOW_RANGE: replicate Kd below this multiple of its lowest concentration used
    // (the mirror image of KD_ABOVE_RANGE on the log scale).
    double kd_below_min_conc = 2.0;
    // KD_BELOW_DEPLETION: replicate Kd below this fraction of the target concentration.
    double kd_below_target = 0.1;
    // LOW_SNR: |F_bound - F_unbound| / residual RMS below this.
    double min_signal_to_noise = 5.0;
    // NO_SIGNAL: |F_bound - F_unbound| below this many of its standard errors.
    double min_amplitude_z = 2.0;
    // A removed point stands out when its residual lies beyond this many
    // robust SDs (1.4826 x MAD) from the median residual of the points kept.
    double removal_robust_sd = 3.0;
    // FEW_REPLICATES: fewer replicate Kd values than this.
    int min_replicates = 3;
    // REPLICATES_DISAGREE: SD of the replicate pKd values above this.
    double max_pkd_sd = 0.3;
    // RESIDUALS_NOT_NORMAL: Shapiro-Wilk p below this.
    double normality_alpha = 0.05;

    bool operator==(const QualityThresholds&) const = default;
};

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

// Every setting as (key, value in TOML syntax), in a fixed order; the keys
// are those of the configuration file.
std::vector<std::pair<std::string, std::string>> setting_entries(const AnalysisSettings& settings);

// "key = value" for each setting that differs from its default, joined by
// ", "; empty when every setting is at its default.
std::string non_default_settings_text(const AnalysisSettings& settings);

// What the replicate reader needs to know of the file format.
struct ReplicateFormat {
    char delimiter = ';';
    std::string col_conc;
    std::string col_fnorm;
    std::uint64_t max_file_bytes = 0;
    int max_points = 0;
};
ReplicateFormat replicate_format(const AnalysisSettings& settings);

// Box fill colours of the multi-group comparison plot, in group order; not cycled.
inline constexpr std::array<std::string_view, 10> PRISM_COLORS{
    "#2E7D32", "#1976D2", "#D32F2F", "#FBC02D", "#8E24AA",
    "#F57C00", "#0097A7", "#5D4037", "#616161", "#C2185B"};

// Frame of the statistics text box on the binding superplot.
struct BoxStyle {
    std::string_view boxstyle;   // rounded rectangle, padding 0.6 x font size
    std::string_view facecolor;
    double alpha;                // opacity of fill and frame
    std::string_view edgecolor;
    double linewidth;            // frame width in points
};
inline constexpr BoxStyle BOX_STYLE{"round,pad=0.6", "white", 0.95, "#d0d0d0", 1.5};

// Starting value of Kd in both fits; deliberately not tied to the target
// concentration.
inline constexpr double KD_START = 2e-08;

// The theme of the superplots the overview page shows: the chosen one, or the
// first theme drawn ("Red" when there is none).
std::string overview_theme(const AnalysisSettings& settings);

}  // namespace mst
