/*
 * Turns the words of the command line, and the settings file named by --config, into one checked
 * Invocation, or throws UsageError. CLI11 only splits the words: each value stays raw text with
 * the place it came from, so both sources go through the same checks. parse_command_line gathers
 * the values as GivenOptions, merge_given lays them over the file's, validate_given turns text
 * into typed settings, and check_paths then looks at the disk without creating anything. Last, the
 * command line the run records is rebuilt from what was typed, not from the merged values.
 */
#include "run/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sched.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "fit/model_fit.hpp"
#include "run/discovery.hpp"
#include "text/temperature_text.hpp"

namespace fs = std::filesystem;

namespace mst {

namespace {

// The parser's own words for an option given too often or without its value
// ("--model: At Most 1 required but received 2", "--model: 1 required TEXT
// missing"), said as what to do; other messages pass through as they are.
std::string argument_count_message(const std::string& text) {
    // The option's name is what stands before the first ": ". With "--model: At Most 1 required
    // but received 2" the name is "--model", the rest after the fixed words is "2", and the result
    // reads "--model is given 2 times; give it once".
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos) return text;
    const std::string name = text.substr(0, colon);
    const std::string_view rest = std::string_view(text).substr(colon + 2);
    constexpr std::string_view at_most = "At Most 1 required but received ";
    if (rest.starts_with(at_most)) {
        return fmt::format("{} is given {} times; give it once", name, rest.substr(at_most.size()));
    }
    if (rest.ends_with(" missing")) {
        return fmt::format("{} needs a value after it (mst_analysis --help shows its form)", name);
    }
    // The matching rests on CLI11's exact wording. If that wording changes, the parser's own
    // message is shown instead, so nothing is lost but the advice.
    return text;
}

// Because this never returns, callers may use an optional right after testing it, and a function
// may end in this call without a return. A message reads "--max-files: '0' is not a whole number
// of at least 1".
[[noreturn]] void bad_value(const GivenValue& value, std::string_view what) {
    throw UsageError(fmt::format("{}: '{}' {}", value.where, value.text, what));
}

// Reads the whole text as one decimal integer within low and high, both included. Empty text,
// trailing characters ("12x", "1.5"), a value too large for Int and one out of range all end in
// the same message, so `accepted` has to describe the full rule.
template <typename Int>
Int parse_integer(const GivenValue& value, Int low, Int high, std::string_view accepted) {
    Int number{};
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    // std::from_chars takes no leading plus sign, so "+5" would be refused without this step.
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || end != last || first == last || number < low || number > high) {
        bad_value(value, accepted);
    }
    return number;
}

// A finite number above `low` (and below `high` when given).
double parse_threshold(const GivenValue& value, double low, std::optional<double> high, std::string_view accepted) {
    double number = 0.0;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, number);
    // std::from_chars also reads "inf" and "nan", hence the test for finiteness. Both bounds are
    // exclusive: with low 0 the text "0" is refused, and with high 1 so is "1". Writing the
    // comparisons negated makes a NaN fail them too.
    if (ec != std::errc() || end != last || first == last || !std::isfinite(number) || !(number > low) ||
        (high && !(number < *high))) {
        bad_value(value, accepted);
    }
    return number;
}


// Theme names compare without regard to case.
bool same_name(std::string_view a, std::string_view b) {
    // The form of std::equal with both ends also compares the lengths, so a mere beginning of a
    // name does not match. The casts are needed because std::tolower is undefined for negative
    // char values, which bytes of non-ASCII text can have.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Picks themes from the default ones and keeps the order in which they were given, which is the
// order the superplots are drawn in. The first unknown or repeated name ends the whole parse.
std::vector<ColorTheme> parse_themes(const GivenList& given) {
    const std::vector<ColorTheme> all = default_color_themes();
    std::string names;
    for (const ColorTheme& t : all) names += (names.empty() ? "" : ", ") + t.name;
    std::vector<ColorTheme> chosen;
    for (const std::string& item : given.items) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const ColorTheme& t) { return same_name(t.name, item); });
        if (it == all.end()) {
            throw UsageError(fmt::format("{}: unknown theme '{}' (the themes are {})", given.where, item, names));
        }
        // The comparison is between the themes found, not the words typed, so "red,RED" counts as
        // the same theme given twice.
        if (std::find(chosen.begin(), chosen.end(), *it) != chosen.end()) {
            throw UsageError(fmt::format("{}: theme '{}' is given twice", given.where, it->name));
        }
        chosen.push_back(*it);
    }
    // Reached only by a list without items. An empty --themes text is different: split_comma_list
    // makes one empty item of it, which fails above as an unknown theme.
    if (chosen.empty()) {
        throw UsageError(fmt::format("{}: no theme given (choose from {})", given.where, names));
    }
    return chosen;
}

// The overview's theme: one of the themes drawn, named in any case.
std::string overview_theme_name(const GivenValue& value, const std::vector<ColorTheme>& drawn) {
    std::string names;
    for (const ColorTheme& t : drawn) {
        // Returns the theme's own spelling rather than the user's, so later code can compare the
        // name exactly. The names passed by are collected on the way for the message, which
        // therefore lists all of the drawn themes when none matches.
        if (same_name(t.name, value.text)) return t.name;
        names += (names.empty() ? "" : ", ") + t.name;
    }
    bad_value(value, fmt::format("is not one of the themes drawn ({})", names));
}

char parse_delimiter(const GivenValue& value) {
    if (value.text == "tab") return '\t';
    // Text that is not exactly one byte long becomes 0, which the next test refuses together with
    // control characters and the blank. A tab (0x09) is refused there as well, so the word "tab"
    // is the only way to ask for one. The unsigned type keeps bytes from 0x80 up above the limit
    // instead of negative.
    const unsigned char c = value.text.size() == 1 ? static_cast<unsigned char>(value.text[0]) : 0;
    if (c <= 0x20 || c >= 0x7f || c == '"') {
        bad_value(value, "is not a delimiter (one ASCII character other than a blank or '\"', or the word tab; "
                         "examples: ';' ',' tab)");
    }
    return static_cast<char>(c);
}

// Target concentrations outside 1 pM to 1 mM are nearly always a unit left
// out ("5" is 5 M) or mistyped; --force takes them as given.
constexpr double PLAUSIBLE_TARGET_LOW = 1e-12, PLAUSIBLE_TARGET_HIGH = 1e-3;

// Applies two ranges in turn: a hard one set by the binding models, which nothing lifts, and a
// narrower plausible one, which force lifts. The order matters, since the force test returns early
// and would otherwise let a value past the hard range.
void check_plausible_target(const GivenValue& value, double molar, bool force) {
    if (!(molar >= TARGET_CONC_LOWEST && molar <= TARGET_CONC_HIGHEST)) {
        // Not even --force: the fitted-target model's range around it (1/20 to 20 times) must stay finite.
        throw UsageError(fmt::format("{}: '{}' is beyond what the binding models can compute with ({} M to {} M, "
                                     "even with --force)",
                                     value.where, value.text, TARGET_CONC_LOWEST, TARGET_CONC_HIGHEST));
    }
    // The tiny relative margin (one part in 10^9) keeps values typed right at 1pM or 1mM
    // acceptable whatever the rounding of the last digit.
    if (force || (molar >= PLAUSIBLE_TARGET_LOW * (1 - 1e-9) && molar <= PLAUSIBLE_TARGET_HIGH * (1 + 1e-9))) return;
    std::string text = value.text;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    // Text made only of number characters carries no unit. The message then adds the " M" it was
    // read as, so that the user sees how the number was understood.
    const bool bare = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos;
    const std::string shown = bare ? text + " M" : text;
    // Only a bare number that is too high gets a suggestion: "5" leads to "did you mean 5nM?". A
    // bare number that is too low is just told that it is molar, since nanomolar would not be a
    // likely reading of, say, 1e-15. Text with a unit, such as "5M", gets no hint.
    const std::string hint = !bare ? ""
                             : molar > PLAUSIBLE_TARGET_HIGH
                                 ? fmt::format("; did you mean {}nM? (a number without a unit is molar)", text)
                                 : " (a number without a unit is molar)";
    throw UsageError(fmt::format("{}: {} is not a plausible target concentration (1pM to 1mM){}; give --force "
                                 "(force = true in a settings file) to use it as it is",
                                 value.where, shown, hint));
}

// A unit given as a word of its own after the number ("--target-conc 5 nM"):
// named before the command line is parsed, which would otherwise complain
// about the unit as a stray argument.
void check_unit_not_separate(const std::vector<std::string>& args) {
    // The unit a word spells, in any case, as the program writes it; empty when none.
    auto unit_of = [](std::string_view word) -> std::string_view {
        // The two spellings of micro are both listed, and each comparison covers the full length,
        // so "m" gives "M" and "mm" gives "mM". The views refer to string literals and stay valid
        // after the lambda returns.
        for (const std::string_view unit : {"M", "mM", "uM", "\u00b5M", "nM", "pM"}) {
            if (std::equal(unit.begin(), unit.end(), word.begin(), word.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return unit;
        }
        return {};
    };
    // Word 0 is the program's name. Both spellings of the option are handled: in "--target-conc 5
    // nM" the unit is two words on, in "--target-conc=5 nM" it is the next word. Where too few
    // words follow, the parser is left to complain.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string number;
        std::size_t unit_at = 0;
        if (args[i] == "--target-conc" && i + 2 < args.size()) {
            number = args[i + 1];
            unit_at = i + 2;
        } else if (args[i].starts_with("--target-conc=") && i + 1 < args.size()) {
            number = args[i].substr(std::string_view("--target-conc=").size());
            unit_at = i + 1;
        } else {
            continue;
        }
        const std::string_view unit = unit_of(args[unit_at]);
        // A number without a unit of its own: "--target-conc 5nM M" names a folder M.
        const bool bare = !number.empty() && number.find_first_not_of("0123456789.eE+- ") == std::string::npos;
        // All three conditions must hold before a word is taken for a stray unit: it spells a
        // unit, the value has none of its own, and the value really reads as a number. For
        // "--target-conc 5 nm" the message proposes 5nM, in the program's spelling.
        if (!unit.empty() && bare && parse_concentration(number)) {
            throw UsageError(fmt::format("--target-conc: the unit '{}' is a separate word after '{}'; write number "
                                         "and unit as one word: --target-conc {}{}",
                                         args[unit_at], number, number, unit));
        }
    }
}

std::string non_empty(const GivenValue& value, std::string_view what) {
    if (value.text.empty()) bad_value(value, what);
    return value.text;
}

// Resolves a relative path against the process's current directory, not the working folder of the
// invocation, and folds "." and ".." by text alone: "a/../out" in /data becomes /data/out.
// Symbolic links are not followed, and the path need not exist. If no absolute path can be formed,
// the text comes back unchanged.
std::string absolute_text(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Uses the overload with an error code, so a path that is missing or cannot be examined counts as
// no folder instead of throwing.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Checks the folders an invocation names, before anything is created.
void check_paths(const Invocation& inv, const GivenOptions& given) {
    // Relative input and condition folders are resolved from here. Without a working folder that
    // is the current directory, which needs no check of its own; only a folder the user named is
    // tested.
    const fs::path working = inv.working_folder.empty() ? fs::current_path() : fs::path(inv.working_folder);
    if (given.working_folder && !is_folder(working)) {
        throw UsageError(fmt::format("{}: '{}' is not a folder (the working folder must exist)",
                                     given.working_folder->where, given.working_folder->text));
    }
    // A missing output root is made when the run starts; something else of that name is in the way.
    std::error_code ec;
    // Reads the path from the invocation, where validate_given has already made it absolute, but
    // quotes the user's own text in the message. Only something that exists and is not a folder is
    // an error.
    if (given.output_root && fs::exists(inv.options.output_root, ec) && !is_folder(inv.options.output_root)) {
        throw UsageError(fmt::format("{}: '{}' is not a folder (give a folder for the results; "
                                     "a missing one is created)",
                                     given.output_root->where, given.output_root->text));
    }
    if (given.input_dir) {
        // An absolute input folder stands on its own; a relative one is taken from the working
        // folder, not from where the program was started.
        const fs::path dir = fs::path(given.input_dir->text).is_absolute() ? fs::path(given.input_dir->text)
                                                                           : working / given.input_dir->text;
        if (!is_folder(dir)) {
            throw UsageError(fmt::format("{}: '{}' is not a folder{}", given.input_dir->where,
                                         given.input_dir->text,
                                         given.working_folder ? " (relative to the working folder)" : ""));
        }
    }
    if (given.groups) {
        // Each condition writes into "Analysis_<its folder's name>".
        for (const std::string& folder : given.groups->items) {
            if (condition_folder_name((working / folder).string()).empty()) {
                throw UsageError(fmt::format("{}: '{}' has no folder name to name a condition after; give the "
                                             "condition's own folder",
                                             given.groups->where, folder));
            }
        }
        // The result holds two positions in the list of groups, so the message can quote both
        // folders as the user wrote them, next to the one name they share.
        if (const auto same = same_condition_names(given.groups->items, working)) {
            const std::string& first = given.groups->items[same->first];
            const std::string& second = given.groups->items[same->second];
            const std::string name = condition_folder_name((working / first).string());
            throw UsageError(fmt::format(
                "{}: '{}' and '{}' are both named '{}', and their results would share the folder "
                "Analysis_{}: give each condition once, or rename one of the folders",
                given.groups->where, first, second, name, name));
        }
    }
}

// A path word that a shell and this command line read back as the same path
// (one starting with "-" would be taken for an option).
std::string path_word(const std::string& path) { return shell_quoted(path.starts_with('-') ? "./" + path : path); }

// The command line as the run records it: rebuilt from the options given on
// it, in the order of --help, each value quoted for a POSIX shell, so that it
// runs the same analysis again. --jobs and --quiet are left out: they change
// no result, and a run's files must read the same whatever they are.
std::string recorded_command_line(const GivenOptions& given, const std::optional<std::string>& config) {
    std::string line = "mst_analysis";
    // Values go through shell_quoted, so a delimiter is recorded as --delimiter ';' and a column
    // header with blanks stays one word. A column named "-x" is recorded as --conc-column=-x.
    auto value = [&](const char* option, const std::optional<GivenValue>& v) {
        if (!v) return;
        // A value that looks like an option stays attached to its own.
        line += v->text.starts_with('-') ? " " + shell_quoted(std::string(option) + "=" + v->text)
                                         : fmt::format(" {} {}", option, shell_quoted(v->text));
    };
    auto path = [&](const char* option, const std::optional<GivenValue>& v) {
        if (v) line += fmt::format(" {} {}", option, path_word(v->text));
    };
    auto paths = [&](const char* option, const std::optional<GivenList>& list) {
        if (!list) return;
        line += fmt::format(" {}", option);
        for (const std::string& item : list->items) line += " " + path_word(item);
    };
    // An absent flag and a false one are recorded alike, by nothing.
    auto flag = [&](const char* option, const std::optional<bool>& on) {
        if (on.value_or(false)) line += fmt::format(" {}", option);
    };
    path("--output-root", given.output_root);
    paths("--groups", given.groups);
    flag("--single-group", given.single_group);
    path("--input-dir", given.input_dir);
    paths("--files", given.files);
    value("--pattern", given.pattern);
    value("--delimiter", given.delimiter);
    value("--conc-column", given.conc_column);
    value("--signal-column", given.signal_column);
    value("--max-files", given.max_files);
    value("--max-file-bytes", given.max_file_bytes);
    value("--max-points", given.max_points);
    value("--target-conc", given.target_conc);
    value("--max-outliers", given.max_outliers);
    value("--outlier-rule", given.outlier_rule);
    value("--model", given.model);
    value("--temperature", given.temperature);
    if (given.themes) {
        // Puts the list back into the single comma-joined word that split_comma_list takes apart.
        // Names stay as typed, apart from the blanks around them: "a, b" is recorded as a,b.
        std::string names;
        for (const std::string& item : given.themes->items) names += (names.empty() ? "" : ",") + item;
        value("--themes", GivenValue{names, given.themes->where});
    }
    flag("--no-figures", given.no_figures);
    flag("--no-overview", given.no_overview);
    value("--overview-theme", given.overview_theme);
    value("--seed", given.seed);
    if (config) line += " --config " + path_word(*config);
    if (given.working_folder) line += " " + path_word(given.working_folder->text);
    return line;
}

}  // namespace

// Cuts at every comma and trims blanks around each item, but keeps empty items: "a,,b" gives "a",
// "" and "b". The result has at least one item, so the caller's own check can name an empty one
// instead of it vanishing silently.
std::vector<std::string> split_comma_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The test includes the end of the text so that a trailing comma yields a last empty item: for
    // "a," the second round starts at 2, the size, and substr still accepts that position.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // For an item of blanks only, the search finds nothing and the erase removes everything.
        // On the next line npos + 1 wraps to 0, which is a valid position in the now empty string.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// Counts the cores this process may run on, so a run confined to 2 cores of a larger machine
// starts with 2 jobs. If the affinity mask cannot be read, the hardware's count is used; that may
// be 0 when unknown, hence the lower limit of 1.
int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Leaves a word bare only if it consists of letters, digits, the listed marks and non-ASCII bytes.
// Anything else, such as a blank, "*", ";" or "$", puts the word in single quotes, where a POSIX
// shell expands nothing. The empty word becomes '' because it would otherwise disappear from the
// line.
std::string shell_quoted(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./=:,+@%").find(c) != std::string_view::npos ||
               static_cast<unsigned char>(c) >= 0x80;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // A single quote cannot stand inside single quotes, so the quoting is closed, an
            // escaped quote is written and the quoting is opened again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Starts from the file's options, taken by value, and replaces each one that `over` has. A field
// is replaced as a whole: a list given on the command line does not add to the file's list. Every
// new field of GivenOptions needs its line here; without it a value from the command line would be
// dropped as soon as --config is used.
GivenOptions merge_given(GivenOptions file, const GivenOptions& over) {
    auto take = [](auto& into, const auto& from) {
        // Tests whether a value is present, not what it is, so a flag explicitly set to false
        // would also replace a true one.
        if (from) into = from;
    };
    take(file.working_folder, over.working_folder);
    take(file.output_root, over.output_root);
    take(file.input_dir, over.input_dir);
    take(file.files, over.files);
    take(file.groups, over.groups);
    take(file.themes, over.themes);
    take(file.target_conc, over.target_conc);
    take(file.conc_column, over.conc_column);
    take(file.signal_column, over.signal_column);
    take(file.delimiter, over.delimiter);
    take(file.pattern, over.pattern);
    take(file.max_files, over.max_files);
    take(file.max_outliers, over.max_outliers);
    take(file.outlier_rule, over.outlier_rule);
    take(file.model, over.model);
    take(file.temperature, over.temperature);
    take(file.seed, over.seed);
    take(file.max_file_bytes, over.max_file_bytes);
    take(file.max_points, over.max_points);
    take(file.jobs, over.jobs);
    take(file.single_group, over.single_group);
    take(file.no_figures, over.no_figures);
    take(file.no_overview, over.no_overview);
    take(file.overview_theme, over.overview_theme);
    take(file.quiet, over.quiet);
    take(file.force_search, over.force_search);
    take(file.force, over.force);
    take(file.flag_kd_above_max_conc, over.flag_kd_above_max_conc);
    take(file.flag_kd_below_min_conc, over.flag_kd_below_min_conc);
    take(file.flag_kd_below_target, over.flag_kd_below_target);
    take(file.flag_min_signal_to_noise, over.flag_min_signal_to_noise);
    take(file.flag_min_amplitude_z, over.flag_min_amplitude_z);
    take(file.flag_removal_robust_sd, over.flag_removal_robust_sd);
    take(file.flag_min_replicates, over.flag_min_replicates);
    take(file.flag_max_pkd_sd, over.flag_max_pkd_sd);
    take(file.flag_normality_alpha, over.flag_normality_alpha);
    take(file.flag_max_target_span, over.flag_max_target_span);
    take(file.flag_other_model_aicc, over.flag_other_model_aicc);
    return file;
}

// Builds the settings and run options from the given texts and throws at the first one that does
// not hold. What was not given keeps its default. It works on text alone and does not look at the
// disk, which is left to check_paths.
Invocation validate_given(const GivenOptions& given) {
    Invocation inv;
    AnalysisSettings& s = inv.settings;
    RunOptions& o = inv.options;

    // Has to be read before the target concentration, whose plausibility check depends on it.
    inv.force = given.force.value_or(false);
    if (given.target_conc) {
        const std::optional<double> molar = parse_concentration(given.target_conc->text);
        if (!molar) bad_value(*given.target_conc, "is not a concentration (examples: 20nM, 2e-8, 0.5uM)");
        // parse_concentration leaves sign and finiteness to its caller, so "-5nM" and "0" are
        // turned away here, before the range checks.
        if (!(*molar > 0.0) || !std::isfinite(*molar)) {
            bad_value(*given.target_conc, "is not a positive, finite concentration (examples: 20nM, 2e-8, 0.5uM)");
        }
        check_plausible_target(*given.target_conc, *molar, inv.force);
        s.target_conc = *molar;
    }
    if (given.conc_column) s.col_conc = non_empty(*given.conc_column, "is empty: give the exact header text of the concentration column");
    if (given.signal_column) s.col_fnorm = non_empty(*given.signal_column, "is empty: give the exact header text of the signal column");
    if (given.delimiter) s.delimiter = parse_delimiter(*given.delimiter);
    if (given.pattern) {
        s.input_file_ext = non_empty(*given.pattern, "is not a file-name pattern (example: '*.csv')");
        // A slash could never match, because the pattern is compared with bare file names;
        // refusing it tells the user so instead of leaving a run without input.
        if (s.input_file_ext.find('/') != std::string::npos) {
            bad_value(*given.pattern, "is not a file-name pattern: it matches names, not paths (example: '*.csv')");
        }
    }
    if (given.max_files) {
        s.max_files_to_process = parse_integer<int>(*given.max_files, 1, 1'000'000, "is not a whole number of at least 1");
    }
    if (given.max_outliers) {
        s.max_outliers_to_check = parse_integer<int>(*given.max_outliers, 0, 3, "is not a whole number from 0 to 3");
    }
    if (given.outlier_rule) {
        const std::optional<OutlierRule> rule = parse_outlier_rule(given.outlier_rule->text);
        if (!rule) bad_value(*given.outlier_rule, "is not an outlier rule (penalty, none or studentized)");
        s.outlier_rule = *rule;
    }
    if (given.model) {
        const std::optional<SignalModel> model = parse_signal_model(given.model->text);
        if (!model) bad_value(*given.model, "is not a model (quadratic, quadratic-fitted-target or hill)");
        s.model = *model;
    }
    if (given.temperature) {
        // The temperature parser reports bad text by an exception that does not know where the
        // text came from. It is turned into a UsageError naming the option or the file's key.
        try {
            s.temperature_kelvin = parse_temperature_kelvin(given.temperature->text);
        } catch (const std::invalid_argument&) {
            bad_value(*given.temperature, "is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                                          "a number without a unit is in °C)");
        }
    }
    // Must come before the overview theme is checked further down, since that one has to be among
    // the themes chosen here.
    if (given.themes) s.color_themes = parse_themes(*given.themes);
    if (given.seed) {
        // Bounded by the largest TOML integer, so that every seed fits the settings file.
        s.seed = parse_integer<std::uint64_t>(*given.seed, 0, std::numeric_limits<std::int64_t>::max(),
                                              "is not a whole number from 0 to 9223372036854775807");
    }
    if (given.max_file_bytes) {
        s.max_file_bytes = parse_integer<std::uint64_t>(*given.max_file_bytes, 1, std::numeric_limits<std::int64_t>::max(),
                                                        "is not a whole number of bytes of at least 1");
    }
    if (given.max_points) {
        s.max_points = parse_integer<int>(*given.max_points, 1, 1'000'000, "is not a whole number of at least 1");
    }
    // The options are phrased as "no", the settings as "do", so the value is inverted. A settings
    // file that says false therefore asks for figures explicitly.
    if (given.no_figures) s.draw_figures = !*given.no_figures;
    if (given.force_search) s.force_search = *given.force_search;
    // The limit of 256 applies to a number that was given; the default is whatever available_cores
    // finds.
    o.jobs = given.jobs ? parse_integer<int>(*given.jobs, 1, 256, "is not a whole number from 1 to 256")
                        : available_cores();
    if (given.no_overview) s.write_overview = !*given.no_overview;
    // Checked against the themes this run draws. With no themes given those are the defaults; a
    // theme that exists but was not chosen is refused.
    if (given.overview_theme) s.overview_theme = overview_theme_name(*given.overview_theme, s.color_themes);
    QualityThresholds& q = s.flags;
    // Thresholds must lie strictly above 0, so a quality flag cannot be switched off by setting
    // its threshold to 0.
    constexpr std::string_view positive = "is not a positive number";
    if (given.flag_kd_above_max_conc) q.kd_above_max_conc = parse_threshold(*given.flag_kd_above_max_conc, 0.0, {}, positive);
    if (given.flag_kd_below_min_conc) q.kd_below_min_conc = parse_threshold(*given.flag_kd_below_min_conc, 0.0, {}, positive);
    if (given.flag_kd_below_target) q.kd_below_target = parse_threshold(*given.flag_kd_below_target, 0.0, {}, positive);
    if (given.flag_min_signal_to_noise) q.min_signal_to_noise = parse_threshold(*given.flag_min_signal_to_noise, 0.0, {}, positive);
    if (given.flag_min_amplitude_z) q.min_amplitude_z = parse_threshold(*given.flag_min_amplitude_z, 0.0, {}, positive);
    if (given.flag_removal_robust_sd) q.removal_robust_sd = parse_threshold(*given.flag_removal_robust_sd, 0.0, {}, positive);
    if (given.flag_min_replicates) {
        q.min_replicates = parse_integer<int>(*given.flag_min_replicates, 1, 1'000'000, "is not a whole number of at least 1");
    }
    if (given.flag_max_pkd_sd) q.max_pkd_sd = parse_threshold(*given.flag_max_pkd_sd, 0.0, {}, positive);
    if (given.flag_normality_alpha) {
        q.normality_alpha = parse_threshold(*given.flag_normality_alpha, 0.0, 1.0, "is not a probability between 0 and 1 (example: 0.05)");
    }
    if (given.flag_max_target_span) {
        q.max_target_span = parse_threshold(*given.flag_max_target_span, 1.0, {}, "is not a number above 1 (example: 10)");
    }
    if (given.flag_other_model_aicc) q.other_model_aicc = parse_threshold(*given.flag_other_model_aicc, 0.0, {}, positive);
    if (given.quiet) inv.quiet = *given.quiet;

    // Two ways of running exclude each other. A single-group run takes its files from --files or
    // --input-dir, while a multi-group run takes folders from --groups. The tests use the merged
    // options, so a conflict between the settings file and the command line is found as well.
    const bool single = given.single_group.value_or(false);
    if (single && given.groups) {
        throw UsageError(fmt::format("{} and {} conflict: --groups chooses folders of a multi-group run, "
                                     "--single-group analyses one set of files",
                                     given.groups->where, "--single-group"));
    }
    if (!single && given.files) {
        throw UsageError(fmt::format("{} needs --single-group: the listed files are analysed as one group "
                                     "(add --single-group)", given.files->where));
    }
    if (!single && given.input_dir) {
        throw UsageError(fmt::format("{} needs --single-group: the folder's files are analysed as one group "
                                     "(add --single-group, or give the working folder instead)",
                                     given.input_dir->where));
    }
    o.single_group_mode = single;
    if (given.input_dir) o.input_dir = non_empty(*given.input_dir, "is empty: give a folder");
    if (given.files) {
        if (given.files->items.empty()) throw UsageError(given.files->where + ": no file given");
        o.file_patterns = given.files->items;
    }
    if (given.groups) {
        if (given.groups->items.empty()) throw UsageError(given.groups->where + ": no folder given");
        o.group_folders = given.groups->items;
    }
    if (given.working_folder) inv.working_folder = non_empty(*given.working_folder, "is empty: give a folder");
    // Made absolute at once, so that a later change of the current directory could not move the
    // results elsewhere.
    if (given.output_root) o.output_root = absolute_text(non_empty(*given.output_root, "is empty: give a folder"));
    return inv;
}

// Works in a fixed order: split the words, answer help and version, collect what was given, merge
// the settings file, check values, check folders, and record the command line. Each step relies on
// the one before; check_paths, for example, reads paths that validate_given has filled in.
Invocation parse_command_line(const std::vector<std::string>& args) {
    CLI::App app{"mst_analysis"};
    // CLI11 defines -h and --help itself, and a second option of the same name would be an error,
    // so its own is removed before ours is added.
    app.set_help_flag();  // our own --help text
    app.allow_extras(false);

    bool help = false, version = false, print_config = false;
    bool single_group = false, no_figures = false, no_overview = false, quiet = false, force = false;
    std::string positional, working, output_root, input_dir, config;
    std::vector<std::string> files, groups;
    // Numbers are received as text too, so that range and format errors come from validate_given
    // in the program's own words and not from CLI11.
    std::string target_conc, conc_column, signal_column, delimiter, pattern, max_files, max_outliers,
        outlier_rule, model, temperature, themes, seed, max_file_bytes, max_points, overview_theme;

    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--print-config", print_config);
    CLI::Option* o_positional = app.add_option("working_folder", positional);
    CLI::Option* o_working = app.add_option("-C", working);
    CLI::Option* o_output = app.add_option("-o,--output-root", output_root);
    CLI::Option* o_config = app.add_option("--config", config);
    CLI::Option* o_single = app.add_flag("--single-group", single_group);
    CLI::Option* o_input = app.add_option("--input-dir", input_dir);
    // Takes every following word up to the next option, so a shell's expansion of a wildcard can
    // be passed directly. At least one word is required.
    CLI::Option* o_files = app.add_option("--files", files)->expected(1, std::numeric_limits<int>::max());
    CLI::Option* o_groups = app.add_option("--groups", groups)->expected(1, std::numeric_limits<int>::max());
    CLI::Option* o_target = app.add_option("--target-conc", target_conc);
    CLI::Option* o_conc_col = app.add_option("--conc-column", conc_column);
    CLI::Option* o_signal_col = app.add_option("--signal-column", signal_column);
    CLI::Option* o_delim = app.add_option("--delimiter", delimiter);
    CLI::Option* o_pattern = app.add_option("--pattern", pattern);
    CLI::Option* o_max_files = app.add_option("--max-files", max_files);
    CLI::Option* o_max_out = app.add_option("--max-outliers", max_outliers);
    CLI::Option* o_rule = app.add_option("--outlier-rule", outlier_rule);
    CLI::Option* o_model = app.add_option("--model", model);
    CLI::Option* o_temperature = app.add_option("--temperature", temperature);
    CLI::Option* o_themes = app.add_option("--themes", themes);
    CLI::Option* o_seed = app.add_option("--seed", seed);
    CLI::Option* o_no_fig = app.add_flag("--no-figures", no_figures);
    CLI::Option* o_no_overview = app.add_flag("--no-overview", no_overview);
    CLI::Option* o_overview_theme = app.add_option("--overview-theme", overview_theme);
    CLI::Option* o_quiet = app.add_flag("-q,--quiet", quiet);
    CLI::Option* o_bytes = app.add_option("--max-file-bytes", max_file_bytes);
    CLI::Option* o_points = app.add_option("--max-points", max_points);
    bool force_search = false;
    CLI::Option* o_force = app.add_flag("--force-search", force_search);
    std::string jobs;
    CLI::Option* o_jobs = app.add_option("-j,--jobs", jobs);

    app.add_flag("--force", force);
    check_unit_not_separate(args);
    // CLI11's parse for a vector expects the words in reverse order and without the program's
    // name. Walking backwards and stopping one short of the end drops args[0]; with no words at
    // all nothing is subtracted and the range stays valid.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
    try {
        // ArgumentMismatch derives from ParseError, so it has to be caught first to get its
        // clearer wording.
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        throw UsageError(argument_count_message(e.what()));
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    Invocation inv;
    // Answered before any value is checked or a settings file is read, so help works beside a
    // wrong value or a missing file. Words the parser itself refuses still fail above. With both
    // given, help wins over version.
    if (help) {
        inv.action = Action::help;
        return inv;
    }
    if (version) {
        inv.action = Action::version;
        return inv;
    }

    GivenOptions from_cli;
    // Goes by the option's count and not by its text, so that an option given with an empty value
    // reaches the checks and is reported, rather than being taken as absent.
    auto given = [](CLI::Option* opt, const std::string& value, const char* name) -> std::optional<GivenValue> {
        if (opt->count() == 0) return std::nullopt;
        return GivenValue{value, name};
    };
    if (o_positional->count() > 0 && o_working->count() > 0) {
        throw UsageError("the working folder is given twice (as an argument and with -C): give it once");
    }
    if (o_positional->count() > 0) from_cli.working_folder = GivenValue{positional, "working folder"};
    if (o_working->count() > 0) from_cli.working_folder = GivenValue{working, "-C"};
    from_cli.output_root = given(o_output, output_root, "--output-root");
    from_cli.input_dir = given(o_input, input_dir, "--input-dir");
    if (o_files->count() > 0) from_cli.files = GivenList{files, "--files"};
    if (o_groups->count() > 0) from_cli.groups = GivenList{groups, "--groups"};
    if (o_themes->count() > 0) from_cli.themes = GivenList{split_comma_list(themes), "--themes"};
    from_cli.target_conc = given(o_target, target_conc, "--target-conc");
    from_cli.conc_column = given(o_conc_col, conc_column, "--conc-column");
    from_cli.signal_column = given(o_signal_col, signal_column, "--signal-column");
    from_cli.delimiter = given(o_delim, delimiter, "--delimiter");
    from_cli.pattern = given(o_pattern, pattern, "--pattern");
    from_cli.max_files = given(o_max_files, max_files, "--max-files");
    from_cli.max_outliers = given(o_max_out, max_outliers, "--max-outliers");
    from_cli.outlier_rule = given(o_rule, outlier_rule, "--outlier-rule");
    from_cli.model = given(o_model, model, "--model");
    from_cli.temperature = given(o_temperature, temperature, "--temperature");
    from_cli.seed = given(o_seed, seed, "--seed");
    from_cli.max_file_bytes = given(o_bytes, max_file_bytes, "--max-file-bytes");
    from_cli.max_points = given(o_points, max_points, "--max-points");
    from_cli.jobs = given(o_jobs, jobs, "--jobs");
    // Flags are stored as true or left unset, never as false, so a flag that is not on the command
    // line leaves the settings file's value in place.
    if (o_single->count() > 0) from_cli.single_group = true;
    if (o_no_fig->count() > 0) from_cli.no_figures = true;
    if (o_no_overview->count() > 0) from_cli.no_overview = true;
    from_cli.overview_theme = given(o_overview_theme, overview_theme, "--overview-theme");
    if (o_quiet->count() > 0) from_cli.quiet = true;
    if (o_force->count() > 0) from_cli.force_search = true;
    if (force) from_cli.force = true;

    // A copy, because the options as typed are needed again below for the recorded command line.
    GivenOptions merged = from_cli;
    if (o_config->count() > 0) {
        if (config.empty()) throw UsageError("--config: '' is not a file: give the path of a TOML file");
        // The order of the arguments decides who wins: the command line's values replace the
        // file's.
        merged = merge_given(read_config_file(config), from_cli);
    }
    inv = validate_given(merged);
    check_paths(inv, merged);
    // Printing the configuration comes after the same checks as a run, so the settings it shows
    // have passed them.
    inv.action = print_config ? Action::print_config : Action::run;

    // Built from the typed options alone. Values from the settings file are represented by its
    // --config path, so they are not repeated as if they had been typed.
    inv.command_line =
        recorded_command_line(from_cli, o_config->count() > 0 ? std::optional<std::string>(config) : std::nullopt);
    return inv;
}

}  // namespace mst
