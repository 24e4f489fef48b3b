#pragma once
// The command line and the configuration file: both are read into one
// value of settings and run options, validated once, before anything is
// created on disk. A bad option or value throws UsageError with one line
// naming the option (or the file, line and key), the value and the accepted
// form.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/analysis_settings.hpp"
#include "run/driver.hpp"

namespace mst {

// Exit statuses of the program.
inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_FAILURE_ENDED_RUN = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NOTHING_ANALYSED = 3;
inline constexpr int EXIT_OUTPUT_ERRORS = 4;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the program was asked to do.
enum class Action { run, help, version, print_config };

struct Invocation {
    Action action = Action::run;
    // The working folder (input root, and output root unless output_root is
    // given); empty = the current folder. Relative input paths (--input-dir,
    // --files, --groups) are taken relative to it.
    std::string working_folder;
    RunOptions options;  // output_root is absolute or empty
    AnalysisSettings settings;
    bool quiet = false;
    // --force: values that look like a mistake (a target concentration
    // outside 1 pM to 1 mM) are taken as given.
    bool force = false;
    // The words of the command line, each quoted for a POSIX shell where it
    // needs it, joined by blanks, the program name first.
    std::string command_line;
};

// One value given on the command line or in the configuration file, with
// where it came from ("--target-conc", or "lab.toml:3: target_conc").
struct GivenValue {
    std::string text;
    std::string where;
};
struct GivenList {
    std::vector<std::string> items;
    std::string where;
};

// Everything the user gave, before validation; absent = not given.
struct GivenOptions {
    std::optional<GivenValue> working_folder, output_root, input_dir;
    std::optional<GivenList> files, groups, themes;
    std::optional<GivenValue> target_conc, conc_column, signal_column, delimiter, pattern, max_files,
        max_outliers, outlier_rule, seed, max_file_bytes, max_points, overview_theme;
    std::optional<GivenValue> model, temperature;
    std::optional<GivenValue> jobs;
    std::optional<bool> single_group, no_figures, no_overview, quiet, force_search, force;
    // Thresholds of the quality flags (configuration file only).
    std::optional<GivenValue> flag_kd_above_max_conc, flag_kd_below_min_conc, flag_kd_below_target, flag_min_signal_to_noise,
        flag_min_amplitude_z, flag_removal_robust_sd, flag_min_replicates, flag_max_pkd_sd,
        flag_normality_alpha, flag_max_target_span, flag_other_model_aicc;
};

// Reads args (args[0] is the program's name). The configuration file named
// by --config is read relative to the current folder; the command line wins
// over it. Checks that the working folder, the output root, the input folder
// and the configuration file exist. Throws UsageError.
Invocation parse_command_line(const std::vector<std::string>& args);

// Reads a TOML configuration file into given values. Throws UsageError for
// an unreadable file, a syntax error, an unknown key or a value of the wrong
// type, naming the file, the line and the key.
GivenOptions read_config_file(const std::string& path);

// `file` with the values of `over` put over it.
GivenOptions merge_given(GivenOptions file, const GivenOptions& over);

// Validates the given values into an invocation's settings and options
// (paths are not checked here). Throws UsageError.
Invocation validate_given(const GivenOptions& given);

// The items of a comma-separated list, blanks around each trimmed
// ("Red, Blue" -> {"Red", "Blue"}); an empty text gives one empty item.
std::vector<std::string> split_comma_list(const std::string& text);

// Cores this process may run on (at least 1): the default of --jobs.
int available_cores();

// The text of --help and --version, and the effective settings and options
// as a TOML file that --config accepts.
std::string help_text();
std::string version_text();
std::string config_text(const Invocation& invocation);

// A word as a POSIX shell reads it back ('...' quoting where needed).
std::string shell_quoted(const std::string& word);

}  // namespace mst
