// Command lines and configuration files in, settings and run options or the
// exact usage error out.

#include "run/command_line.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/run_test_support.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace mst {
namespace {

// The program name goes in first, as argv[0] does, so the tables list only the words after it.
// words({}) therefore gives a vector of one element, which the parser sees as a run without
// arguments, not as an empty vector.
std::vector<std::string> words(std::initializer_list<const char*> list) {
    std::vector<std::string> args{"mst_analysis"};
    for (const char* w : list) args.emplace_back(w);
    return args;
}

// Turns a rejection into a string, so that tests can compare the message with EXPECT_EQ or a
// matcher. The parsed result is dropped, and only UsageError is caught: an exception of another
// type passes through and fails the test that called this.
std::string usage_error(const std::vector<std::string>& args) {
    try {
        parse_command_line(args);
    } catch (const UsageError& e) {
        return e.what();
    }
    // This marker differs from every message the tests expect, so a command line that is accepted
    // when it should be refused fails with a readable difference.
    return "(accepted)";
}

// A row of the table of accepted command lines. Rows are filled by position, so the order of these
// fields is part of how the table is written.
struct Accepted {
    const char* name;
    std::vector<std::string> args;
    // Holds the row's own expectations. It runs inside the test body, so a failed EXPECT in it is
    // counted against that row's test alone.
    std::function<void(const Invocation&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. The suites are instantiated without a name generator, which leaves their tests
// numbered; the name printed here is what tells a reader which row failed.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

// WorkingFolder already brings in the test base class, so only the parameter interface is added.
// Deriving from TestWithParam instead would bring in a second copy of that base.
class CommandLineAccepts : public WorkingFolder, public ::testing::WithParamInterface<Accepted> {};

TEST_P(CommandLineAccepts, GivesTheSettings) {
    // A working folder or an --input-dir that does not exist is a usage error, so the folders the
    // rows name have to be there before the parser runs. A new row that names another such folder
    // needs it created here too.
    fs::create_directories("data");
    fs::create_directories("plate3");
    // A folder whose name is also a unit, for the row that must take the word nM as a path.
    fs::create_directories("nM");
    // A usage error here is not caught, so a row that is refused fails through the exception and
    // its check does not run.
    const Invocation inv = parse_command_line(GetParam().args);
    GetParam().check(inv);
}

// Concentrations are compared with EXPECT_EQ, not within a tolerance: 5nM must give the very
// double written as 5e-9. Scaling the number by a rounded power of ten can miss that by the last
// bit, and 20nM would then no longer equal the default settings.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineAccepts,
    ::testing::Values(
        Accepted{"no_arguments_is_the_standard_run", words({}),
                 [](const Invocation& inv) {
                     EXPECT_EQ(inv.action, Action::run);
                     // Compares the settings as a whole with a default-constructed object, so a
                     // default that the parser states differently from the struct shows up here.
                     EXPECT_EQ(inv.settings, AnalysisSettings{});
                     // An empty path stands for "not given"; the parser does not fill in the
                     // current folder.
                     EXPECT_TRUE(inv.working_folder.empty());
                     EXPECT_FALSE(inv.options.single_group_mode);
                     EXPECT_TRUE(inv.options.output_root.empty());
                 }},
        Accepted{"nanomolar", words({"--target-conc", "5nM"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 5e-9); }},
        Accepted{"bare_number_is_molar", words({"--target-conc", "2e-8"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 2e-8); }},
        Accepted{"twenty_nanomolar_is_exactly_the_default", words({"--target-conc", "20nM"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings, AnalysisSettings{}); }},
        Accepted{"micromolar_with_a_blank", words({"--target-conc", "0.5 uM"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 5e-7); }},
        Accepted{"micro_sign", words({"--target-conc", "1.5\u00b5M"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 1.5e-6); }},
        Accepted{"picomolar_and_millimolar", words({"--target-conc=250pM"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 2.5e-10); }},
        Accepted{"folder_named_like_a_unit_after_a_full_concentration", words({"--target-conc", "5nM", "nM"}),
                 [](const Invocation& inv) {
                     // The number already carries its unit, so the next word is free to be a
                     // folder. After a bare 5 the same word nM is refused as a unit split from its
                     // number, as the table of rejected lines shows.
                     EXPECT_EQ(inv.settings.target_conc, 5e-9);
                     EXPECT_EQ(inv.working_folder, "nM");
                 }},
        Accepted{"plausible_range_includes_its_ends", words({"--target-conc", "1mM"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.target_conc, 1e-3); }},
        Accepted{"implausible_target_with_force", words({"--target-conc", "5", "--force"}),
                 [](const Invocation& inv) {
                     // 5 M lies far above the plausible end of 1mM and is refused without --force.
                     // With it the value is kept as typed, neither clamped nor read as 5nM.
                     EXPECT_EQ(inv.settings.target_conc, 5.0);
                     // The flag is kept beside the value, because a settings file printed from
                     // this invocation needs it to be accepted when read back.
                     EXPECT_TRUE(inv.force);
                 }},
        Accepted{"outliers_and_working_folder", words({"--max-outliers", "1", "data"}),
                 [](const Invocation& inv) {
                     // The option takes exactly one word: 1 is its value and data is left over as
                     // the working folder.
                     EXPECT_EQ(inv.settings.max_outliers_to_check, 1);
                     EXPECT_EQ(inv.working_folder, "data");
                 }},
        Accepted{"dash_C_working_folder", words({"-C", "data"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.working_folder, "data"); }},
        Accepted{"single_group_files_keep_order_and_missing_ones",
                 words({"--single-group", "--files", "b.csv", "a.csv", "missing.csv"}),
                 [](const Invocation& inv) {
                     EXPECT_TRUE(inv.options.single_group_mode);
                     // The list stays in the order given, b before a, and none of the three files
                     // exists in this test. The parser neither sorts the names nor looks for the
                     // files.
                     EXPECT_EQ(inv.options.file_patterns,
                               (std::vector<std::string>{"b.csv", "a.csv", "missing.csv"}));
                 }},
        Accepted{"files_take_no_wildcards", words({"--single-group", "--files", "*.csv"}),
                 [](const Invocation& inv) {
                     // The star stays in the name as an ordinary character. Matching by pattern
                     // belongs to --pattern.
                     EXPECT_EQ(inv.options.file_patterns, std::vector<std::string>{"*.csv"});
                 }},
        Accepted{"single_group_input_dir", words({"--single-group", "--input-dir", "plate3"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.options.input_dir, "plate3"); }},
        Accepted{"groups_in_given_order", words({"--groups", "MST_data_B", "MST_data_A"}),
                 [](const Invocation& inv) {
                     // B stays before A, and neither folder is created by this test, so their
                     // order and their absence both pass through parsing untouched.
                     EXPECT_EQ(inv.options.group_folders,
                               (std::vector<std::string>{"MST_data_B", "MST_data_A"}));
                 }},
        Accepted{"tab_delimiter", words({"--delimiter", "tab"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.delimiter, '\t'); }},
        Accepted{"comma_delimiter_and_columns",
                 words({"--delimiter", ",", "--conc-column", "c [M]", "--signal-column", "F"}),
                 [](const Invocation& inv) {
                     EXPECT_EQ(inv.settings.delimiter, ',');
                     // Blanks and brackets belong to the column name and arrive unchanged, because
                     // the parser gets words that are already split.
                     EXPECT_EQ(inv.settings.col_conc, "c [M]");
                     EXPECT_EQ(inv.settings.col_fnorm, "F");
                 }},
        Accepted{"themes_subset_in_given_order_any_case", words({"--themes", "blue,Red"}),
                 [](const Invocation& inv) {
                     // Each theme comes back with its listed spelling and colour, so "blue"
                     // becomes Blue with #1565C0, while the order is that of the option and not
                     // that of the built-in list.
                     EXPECT_EQ(inv.settings.color_themes,
                               (std::vector<ColorTheme>{{"Blue", "#1565C0"}, {"Red", "#D32F2F"}}));
                 }},
        Accepted{"seed_no_figures_quiet", words({"--seed", "42", "--no-figures", "-q"}),
                 [](const Invocation& inv) {
                     EXPECT_EQ(inv.settings.seed, 42u);
                     EXPECT_FALSE(inv.settings.draw_figures);
                     // Quiet sits on the invocation and not in the settings, so it plays no part
                     // when two sets of settings are compared.
                     EXPECT_TRUE(inv.quiet);
                 }},
        Accepted{"overview_on_by_default_with_the_first_theme", words({"--themes", "Blue,Red"}),
                 [](const Invocation& inv) {
                     EXPECT_TRUE(inv.settings.write_overview);
                     // The parser leaves the overview theme unset instead of copying Blue into it,
                     // so a theme that was not chosen can be told from one that was.
                     EXPECT_FALSE(inv.settings.overview_theme.has_value());
                 }},
        Accepted{"no_overview", words({"--no-overview"}),
                 [](const Invocation& inv) {
                     EXPECT_FALSE(inv.settings.write_overview);
                     // Leaving out the overview must not switch off the figures: the two flags are
                     // independent.
                     EXPECT_TRUE(inv.settings.draw_figures);
                     // Shows that the equality operator looks at this flag. If it did not, the
                     // tests that read settings back and compare them would miss its loss.
                     EXPECT_NE(inv.settings, AnalysisSettings{});
                 }},
        Accepted{"overview_theme_in_any_case_named_as_drawn", words({"--themes", "Blue,Red", "--overview-theme", "red"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.settings.overview_theme, "Red"); }},
        Accepted{"force_search_is_a_setting", words({"--force-search"}),
                 [](const Invocation& inv) {
                     EXPECT_TRUE(inv.settings.force_search);
                     // Guards the line above, which would pass without the option if the default
                     // were ever true.
                     EXPECT_FALSE(AnalysisSettings{}.force_search);
                     // The whole text is this one entry, so the option changes no other setting
                     // that the function reports.
                     EXPECT_EQ(non_default_settings_text(inv.settings), "force_search = true");
                 }},
        Accepted{"pattern_and_max_files", words({"--pattern", "*.txt", "--max-files", "3"}),
                 [](const Invocation& inv) {
                     EXPECT_EQ(inv.settings.input_file_ext, "*.txt");
                     EXPECT_EQ(inv.settings.max_files_to_process, 3);
                 }},
        Accepted{"output_root_made_absolute", words({"-o", "data"}),
                 [](const Invocation& inv) {
                     // An absolute path keeps naming the same folder if the process changes its
                     // current folder after parsing.
                     EXPECT_TRUE(fs::path(inv.options.output_root).is_absolute());
                     // Only the last component is compared, since the part before it depends on
                     // where the test runs.
                     EXPECT_EQ(fs::path(inv.options.output_root).filename(), "data");
                 }},
        Accepted{"help_version_print_config",
                 words({"--help"}), [](const Invocation& inv) { EXPECT_EQ(inv.action, Action::help); }},
        Accepted{"version", words({"--version"}),
                 [](const Invocation& inv) { EXPECT_EQ(inv.action, Action::version); }},
        Accepted{"command_line_text_is_shell_quoted", words({"--conc-column", "Conc [M]", "data"}),
                 [](const Invocation& inv) {
                     // Quotes go only around the word that needs them: the blank in "Conc [M]"
                     // would split it in a shell, while the option name and data stay bare.
                     EXPECT_EQ(inv.command_line, "mst_analysis --conc-column 'Conc [M]' data");
                 }},
        Accepted{"recorded_line_leaves_out_jobs_and_quiet_however_spelled", words({"-qj2", "--no-figures"}),
                 [](const Invocation& inv) {
                     // The word -qj2 bundles two short options: q is a flag, and j takes the rest
                     // of the word, 2, as its value.
                     EXPECT_TRUE(inv.quiet);
                     EXPECT_EQ(inv.options.jobs, 2);
                     // Both options took effect and neither is recorded. Dropping words that read
                     // exactly -q or -j would not do, because here they share one word with a
                     // value.
                     EXPECT_EQ(inv.command_line, "mst_analysis --no-figures");
                 }},
        Accepted{"recorded_line_keeps_a_value_that_looks_like_an_option",
                 words({"--conc-column", "-j", "--signal-column", "X"}),
                 [](const Invocation& inv) {
                     // The word after an option that needs a value is that value, even when it is
                     // spelled like another option.
                     EXPECT_EQ(inv.settings.col_conc, "-j");
                     // The value -j is joined to its option with an equals sign so that it cannot
                     // be read back as the jobs option. The plain value X keeps the two-word form.
                     EXPECT_EQ(inv.command_line, "mst_analysis --conc-column=-j --signal-column X");
                 }},
        Accepted{"recorded_line_in_the_order_of_help_with_paths_kept_as_paths",
                 words({"--seed", "3", "-j", "1", "--files", "a.csv", "b.csv", "--single-group", "--themes",
                        "Blue, Red", "--delimiter", ";", "data"}),
                 [](const Invocation& inv) {
                     // The line is rebuilt, not copied. The seed was given first and comes out
                     // last of the options, -j 1 is gone, and "Blue, Red" loses its blank and so
                     // needs no quotes. The semicolon is quoted because a shell would end the
                     // command there. The folder data stands at the end, away from --files, which
                     // takes several words and could swallow it.
                     EXPECT_EQ(inv.command_line, "mst_analysis --single-group --files a.csv b.csv "
                                                 "--delimiter ';' --themes Blue,Red --seed 3 data");
                 }}));

// The model and the temperature, by every name and form they are given in; a
// temperature is kept in kelvin, and one at its default is the standard run.
TEST_F(WorkingFolder, ModelAndTemperatureAreRead) {
    // A case gives the words and the two values they must lead to; the model is the default
    // quadratic wherever a case does not name one.
    struct Case {
        std::vector<std::string> args;
        SignalModel model;
        double kelvin;
    };
    // A number without a unit is in °C and gains 273.15: 37 becomes 310.15 and 4 becomes 277.15.
    // The cases 0 and 373.15K are the two ends of the accepted range and must both pass.
    const std::vector<Case> cases{
        {words({}), SignalModel::quadratic, 298.15},
        {words({"--model", "quadratic"}), SignalModel::quadratic, 298.15},
        {words({"--model", "quadratic-fitted-target"}), SignalModel::quadratic_fitted_target, 298.15},
        {words({"--model=hill"}), SignalModel::hill, 298.15},
        {words({"--temperature", "25"}), SignalModel::quadratic, 298.15},
        {words({"--temperature", "25C"}), SignalModel::quadratic, 298.15},
        {words({"--temperature", "298.15K"}), SignalModel::quadratic, 298.15},
        {words({"--temperature", "37 °C"}), SignalModel::quadratic, 310.15},
        {words({"--temperature", "0"}), SignalModel::quadratic, 273.15},
        {words({"--temperature", "373.15K"}), SignalModel::quadratic, 373.15},
        {words({"--model", "hill", "--temperature", "4C"}), SignalModel::hill, 277.15},
    };
    for (const Case& c : cases) {
        const Invocation inv = parse_command_line(c.args);
        // These cases have no names, so the recorded command line labels a failure.
        const std::string shown = inv.command_line;
        EXPECT_EQ(inv.settings.model, c.model) << shown;
        // Adding 273.15 can round differently from the literal in the table, so this comparison
        // allows a few units in the last place, unlike those for concentrations.
        EXPECT_DOUBLE_EQ(inv.settings.temperature_kelvin, c.kelvin) << shown;
        // Nothing else moves.
        AnalysisSettings expected;
        // The expected settings take the parsed model and temperature, not those of the table.
        // Otherwise the rounding allowed above would fail the exact comparison below, which is
        // there to catch a change in any other setting.
        expected.model = inv.settings.model;
        expected.temperature_kelvin = inv.settings.temperature_kelvin;
        EXPECT_EQ(inv.settings, expected) << shown;
    }
    // At its default, however written, the temperature leaves the standard run.
    EXPECT_EQ(parse_command_line(words({"--temperature", "25C", "--model", "quadratic"})).settings, AnalysisSettings{});
    // Recorded in the order of --help, right after the outlier rule.
    EXPECT_EQ(parse_command_line(words({"--temperature", "37C", "--model", "hill", "--outlier-rule", "none",
                                        "--seed", "1"}))
                  .command_line,
              "mst_analysis --outlier-rule none --model hill --temperature 37C --seed 1");
}

// The recorded line, read back as a shell splits it, is the same analysis.
TEST_F(WorkingFolder, RecordedCommandLineReadsBackAsTheSameSettings) {
    // The working folder has to exist for both parses, the first and the one of the recorded line.
    fs::create_directories("data");
    // Mixes a value that looks like an option with --jobs and --quiet, which the recorded line
    // leaves out.
    const Invocation first = parse_command_line(words({"--target-conc", "5nM", "--conc-column", "-j", "--jobs", "3",
                                                       "--signal-column", "X", "--quiet", "--max-outliers", "1", "data"}));
    std::vector<std::string> again;
    std::istringstream in(first.command_line);
    // Splitting at blanks equals a shell's splitting only while no word needs quotes. A value such
    // as 'Conc [M]' would fall into two words here and keep its quote marks, so the arguments
    // above must stay free of such characters.
    for (std::string word; in >> word;) again.push_back(word);
    // The recorded line already starts with the program name, so its words go to the parser
    // directly and not through words(), which would add the name again.
    const Invocation second = parse_command_line(again);
    // Jobs and quiet are not compared, since the recorded line does not carry them and the two
    // invocations differ there.
    EXPECT_EQ(second.settings, first.settings);
    EXPECT_EQ(second.working_folder, first.working_folder);
    // Recording the line a second time must give the same text, so the recorded form is stable.
    EXPECT_EQ(second.command_line, first.command_line);
}

// A row of the table of refused command lines, with the complete message and not just a part of
// it.
struct Rejected {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// Each row type needs its own overload; without one GoogleTest would print the raw bytes of the
// struct.
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

// The parameter interface fixes the row type of a fixture, so the refused lines need a fixture
// class of their own.
class CommandLineRejects : public WorkingFolder, public ::testing::WithParamInterface<Rejected> {};

TEST_P(CommandLineRejects, WithOneLineNamingTheOptionAndTheForm) {
    // Only this folder is created. Rows that name no_such_folder, plate9 or lab.toml depend on
    // those being absent, so creating them here would change what the rows test.
    fs::create_directories("data");
    // Gives the --output-root row an existing path that is a file. A missing path would not do,
    // because a missing output folder is accepted and created.
    touch("data/file.txt");
    // The full text is compared, so a change to a message in the parser has to be repeated in the
    // table, down to blanks and punctuation.
    EXPECT_EQ(usage_error(GetParam().args), GetParam().message);
}

// Target concentrations meet two limits. Outside 1pM to 1mM a value is refused unless --force is
// given: 0.5pM is 5e-13 M, below 1e-12. Outside 1e-150 to 1e+150 M force does not help, which
// stops 1e308 although it is a finite double; 1e999 overflows and fails earlier as not finite. The
// largest seed is 2^63 - 1, the largest integer of a TOML file, so 9223372036854775808 is one too
// many.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRejects,
    ::testing::Values(
        Rejected{"lower_case_unit", words({"--target-conc", "5 nm"}),
                 "--target-conc: '5 nm' is not a concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"unit_as_a_separate_word", words({"--target-conc", "5", "nM", "data"}),
                 "--target-conc: the unit 'nM' is a separate word after '5'; write number and unit as one word: "
                 "--target-conc 5nM"},
        Rejected{"unit_as_a_separate_word_in_any_case", words({"--target-conc=0.5", "um"}),
                 "--target-conc: the unit 'um' is a separate word after '0.5'; write number and unit as one word: "
                 "--target-conc 0.5uM"},
        Rejected{"bare_number_is_molar_and_implausible", words({"--target-conc", "5"}),
                 "--target-conc: 5 M is not a plausible target concentration (1pM to 1mM); did you mean 5nM? "
                 "(a number without a unit is molar); give --force (force = true in a settings file) to use it as it is"},
        Rejected{"below_a_picomolar", words({"--target-conc", "0.5pM"}),
                 "--target-conc: 0.5pM is not a plausible target concentration (1pM to 1mM); give --force (force = "
                 "true in a settings file) to use it as it is"},
        // Not even with --force: the fitted-target model's search around them is not finite.
        Rejected{"too_large_even_with_force", words({"--target-conc", "1e308", "--force"}),
                 "--target-conc: '1e308' is beyond what the binding models can compute with (1e-150 M to 1e+150 M, "
                 "even with --force)"},
        Rejected{"too_small_even_with_force", words({"--force", "--target-conc", "5e-324"}),
                 "--target-conc: '5e-324' is beyond what the binding models can compute with (1e-150 M to 1e+150 M, "
                 "even with --force)"},
        Rejected{"no_number", words({"--target-conc", "nM"}),
                 "--target-conc: 'nM' is not a concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"zero", words({"--target-conc", "0nM"}),
                 "--target-conc: '0nM' is not a positive, finite concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"negative", words({"--target-conc", "-5nM"}),
                 "--target-conc: '-5nM' is not a positive, finite concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"overflow", words({"--target-conc", "1e999"}),
                 "--target-conc: '1e999' is not a positive, finite concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"infinity", words({"--target-conc", "inf"}),
                 "--target-conc: 'inf' is not a concentration (examples: 20nM, 2e-8, 0.5uM)"},
        Rejected{"too_many_outliers", words({"--max-outliers", "4"}),
                 "--max-outliers: '4' is not a whole number from 0 to 3"},
        Rejected{"fractional_outliers", words({"--max-outliers", "1.5"}),
                 "--max-outliers: '1.5' is not a whole number from 0 to 3"},
        Rejected{"zero_files", words({"--max-files", "0"}), "--max-files: '0' is not a whole number of at least 1"},
        Rejected{"unknown_theme", words({"--themes", "Red,Teal"}),
                 "--themes: unknown theme 'Teal' (the themes are Red, Green, Blue, Purple, Orange)"},
        Rejected{"overview_theme_not_drawn", words({"--themes", "Red,Blue", "--overview-theme", "Green"}),
                 "--overview-theme: 'Green' is not one of the themes drawn (Red, Blue)"},
        Rejected{"overview_theme_unknown", words({"--overview-theme", "Teal"}),
                 "--overview-theme: 'Teal' is not one of the themes drawn (Red, Green, Blue, Purple, Orange)"},
        Rejected{"theme_twice", words({"--themes", "Red,red"}), "--themes: theme 'Red' is given twice"},
        Rejected{"two_character_delimiter", words({"--delimiter", ";;"}),
                 "--delimiter: ';;' is not a delimiter (one ASCII character other than a blank or '\"', or "
                 "the word tab; examples: ';' ',' tab)"},
        Rejected{"pattern_with_folder", words({"--pattern", "sub/*.csv"}),
                 "--pattern: 'sub/*.csv' is not a file-name pattern: it matches names, not paths (example: "
                 "'*.csv')"},
        Rejected{"negative_seed", words({"--seed", "-1"}),
                 "--seed: '-1' is not a whole number from 0 to 9223372036854775807"},
        Rejected{"seed_beyond_the_settings_file", words({"--seed", "9223372036854775808"}),
                 "--seed: '9223372036854775808' is not a whole number from 0 to 9223372036854775807"},
        Rejected{"unknown_rule", words({"--outlier-rule", "grubbs"}),
                 "--outlier-rule: 'grubbs' is not an outlier rule (penalty, none or studentized)"},
        Rejected{"unknown_model", words({"--model", "logistic"}),
                 "--model: 'logistic' is not a model (quadratic, quadratic-fitted-target or hill)"},
        Rejected{"model_name_in_another_case", words({"--model", "Hill"}),
                 "--model: 'Hill' is not a model (quadratic, quadratic-fitted-target or hill)"},
        Rejected{"model_name_with_underscores", words({"--model", "quadratic_fitted_target"}),
                 "--model: 'quadratic_fitted_target' is not a model (quadratic, quadratic-fitted-target or hill)"},
        Rejected{"temperature_above_boiling", words({"--temperature", "120C"}),
                 "--temperature: '120C' is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                 "a number without a unit is in °C)"},
        Rejected{"kelvin_without_its_unit", words({"--temperature", "310.15"}),
                 "--temperature: '310.15' is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                 "a number without a unit is in °C)"},
        Rejected{"temperature_below_freezing_in_kelvin", words({"--temperature", "250K"}),
                 "--temperature: '250K' is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                 "a number without a unit is in °C)"},
        Rejected{"temperature_in_fahrenheit", words({"--temperature", "77F"}),
                 "--temperature: '77F' is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                 "a number without a unit is in °C)"},
        Rejected{"model_twice", words({"--model", "hill", "--model", "quadratic"}),
                 "--model is given 2 times; give it once"},
        Rejected{"temperature_twice", words({"--temperature", "25", "--temperature=37C", "--temperature", "4"}),
                 "--temperature is given 3 times; give it once"},
        Rejected{"model_without_its_value", words({"--model"}),
                 "--model needs a value after it (mst_analysis --help shows its form)"},
        Rejected{"temperature_without_its_value", words({"--temperature"}),
                 "--temperature needs a value after it (mst_analysis --help shows its form)"},
        Rejected{"temperature_empty", words({"--temperature", ""}),
                 "--temperature: '' is not a temperature from 0 to 100 °C (write it as 25, 25C or 298.15K; "
                 "a number without a unit is in °C)"},
        Rejected{"groups_at_the_root_of_the_file_system", words({"--groups", "/"}),
                 "--groups: '/' has no folder name to name a condition after; give the condition's own folder"},
        Rejected{"groups_at_the_root_given_with_extra_separators", words({"--groups", "data", "//"}),
                 "--groups: '//' has no folder name to name a condition after; give the condition's own folder"},
        Rejected{"groups_with_single_group", words({"--single-group", "--groups", "data"}),
                 "--groups and --single-group conflict: --groups chooses folders of a multi-group run, "
                 "--single-group analyses one set of files"},
        Rejected{"files_without_single_group", words({"--files", "a.csv"}),
                 "--files needs --single-group: the listed files are analysed as one group (add --single-group)"},
        Rejected{"input_dir_without_single_group", words({"--input-dir", "data"}),
                 "--input-dir needs --single-group: the folder's files are analysed as one group (add "
                 "--single-group, or give the working folder instead)"},
        Rejected{"missing_working_folder", words({"no_such_folder"}),
                 "working folder: 'no_such_folder' is not a folder (the working folder must exist)"},
        Rejected{"output_root_is_a_file", words({"-o", "data/file.txt"}),
                 "--output-root: 'data/file.txt' is not a folder (give a folder for the results; a missing one "
                 "is created)"},
        Rejected{"groups_of_one_name_in_two_places", words({"--groups", "x/MST_data_A_pH7", "y/MST_data_A_pH7"}),
                 "--groups: 'x/MST_data_A_pH7' and 'y/MST_data_A_pH7' are both named 'MST_data_A_pH7', and their "
                 "results would share the folder Analysis_MST_data_A_pH7: give each condition once, or rename one "
                 "of the folders"},
        Rejected{"groups_one_folder_twice_spelled_differently", words({"--groups", "MST_data_A/", "./MST_data_A"}),
                 "--groups: 'MST_data_A/' and './MST_data_A' are both named 'MST_data_A', and their results would "
                 "share the folder Analysis_MST_data_A: give each condition once, or rename one of the folders"},
        Rejected{"missing_input_dir", words({"--single-group", "--input-dir", "plate9"}),
                 "--input-dir: 'plate9' is not a folder"},
        Rejected{"working_folder_twice", words({"-C", "data", "data"}),
                 "the working folder is given twice (as an argument and with -C): give it once"},
        Rejected{"missing_config", words({"--config", "lab.toml"}),
                 "--config: cannot read 'lab.toml' (no such file, or not readable)"}));

// The unknown name begins with the known --target-conc, so this also shows that a longer spelling
// is not taken for the shorter option. Only the name is looked for; the rest of the wording is
// left open.
TEST(CommandLine, UnknownOptionIsAUsageError) {
    EXPECT_THAT(usage_error(words({"--target-concentration", "5nM"})), HasSubstr("--target-concentration"));
}

// Shared by the tests that read a settings file, and the base of the fixture for refused files.
class ConfigFile : public WorkingFolder {
protected:
    // Replaces lab.toml in the current folder on each call. The stream is a temporary that closes
    // at the end of the statement, so the text is on disk before the parser opens the file.
    static void write(const std::string& text) { std::ofstream("lab.toml") << text; }
};

TEST_F(ConfigFile, SettingsUnderTheOptionNamesAndTheCommandLineWins) {
    // Keys are the long option names with underscores for hyphens. The overview theme is written
    // in lower case and has to be one of the themes listed in the same file.
    write(
        "# lab defaults\n"
        "target_conc = \"5nM\"\n"
        "max_outliers = 1\n"
        "themes = [\"Green\", \"Orange\"]\n"
        "no_figures = true\n"
        "no_overview = true\n"
        "overview_theme = \"orange\"\n"
        "seed = 7\n");
    // Gives 0 against the file's 1. Zero is a real choice here, so the merge has to go by whether
    // the option was given and not by whether its value is nonzero.
    const Invocation inv = parse_command_line(words({"--config", "lab.toml", "--max-outliers", "0"}));
    // The command line does not mention this option, so the file's value stays: the two sources
    // are merged option by option.
    EXPECT_EQ(inv.settings.target_conc, 5e-9);
    EXPECT_EQ(inv.settings.max_outliers_to_check, 0);  // the command line wins
    EXPECT_EQ(inv.settings.color_themes.size(), 2u);
    EXPECT_EQ(inv.settings.color_themes[1].name, "Orange");
    EXPECT_FALSE(inv.settings.draw_figures);
    EXPECT_FALSE(inv.settings.write_overview);
    // The lower-case "orange" comes back spelled as the theme is listed, just as on the command
    // line.
    EXPECT_EQ(inv.settings.overview_theme, "Orange");
    EXPECT_EQ(inv.settings.seed, 7u);
}

TEST_F(ConfigFile, ModelAndTemperatureKeysAndTheCommandLineWins) {
    // Unlike the command-line cases, a case here has a file text as well, and its args are only
    // the words added after --config.
    struct Case {
        const char* text;
        std::vector<std::string> args;
        SignalModel model;
        double kelvin;
    };
    // TOML keeps integers and floats apart, so 37 and 4.5 have to be accepted separately, both in
    // °C: 4.5 gives 277.65. In the last case the file says hill and 37, and the command line
    // overrides both with quadratic and 20C, which is 293.15.
    const std::vector<Case> cases{
        {"model = \"hill\"\ntemperature = \"37C\"\n", {}, SignalModel::hill, 310.15},
        {"model = \"quadratic-fitted-target\"\ntemperature = \"300K\"\n", {}, SignalModel::quadratic_fitted_target,
         300.0},
        // A number is in °C, whole or not.
        {"temperature = 37\n", {}, SignalModel::quadratic, 310.15},
        {"temperature = 4.5\n", {}, SignalModel::quadratic, 277.65},
        {"model = \"hill\"\ntemperature = 37\n", {"--model", "quadratic", "--temperature", "20C"},
         SignalModel::quadratic, 293.15},
    };
    for (const Case& c : cases) {
        // Replaces the file of the case before, so no setting carries over from one case to the
        // next.
        write(c.text);
        std::vector<std::string> args = words({"--config", "lab.toml"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Invocation inv = parse_command_line(args);
        EXPECT_EQ(inv.settings.model, c.model) << c.text;
        // Compared within a few units in the last place, because the conversion to kelvin rounds.
        EXPECT_DOUBLE_EQ(inv.settings.temperature_kelvin, c.kelvin) << c.text;
    }
}

TEST_F(ConfigFile, PrintedModelSettingsReadBackTheSame) {
    // The four starts are all defaults, a model with a temperature in °C, a temperature in kelvin
    // with three decimals that printing must not round away, and thresholds that come from a file.
    for (const auto& args : {words({}), words({"--model", "hill", "--temperature", "37C"}),
                             words({"--model", "quadratic-fitted-target", "--temperature", "300.001K"}),
                             words({"--config", "thresholds.toml"})}) {
        // Written on each pass but read only on the last one, whose arguments name it. It is a
        // different file from lab.toml because that one is overwritten further down.
        std::ofstream("thresholds.toml") << "flag_max_target_span = 4.5\nflag_other_model_aicc = 6\n";
        const Invocation first = parse_command_line(args);
        // Takes the whole invocation, not just its settings, so it can also print what lies
        // outside them, such as force.
        const std::string text = config_text(first);
        // Listed once each, at their defaults too (a key given twice is not TOML).
        for (const std::string key :
             {"\nmodel = ", "\ntemperature = ", "\nflag_max_target_span = ", "\nflag_other_model_aicc = "}) {
            // The newline in front of each key ties the match to the start of a line, so the same
            // letters inside a longer key do not count. It also means that none of these keys may
            // stand on the very first line of the text.
            const std::size_t at = text.find(key);
            EXPECT_NE(at, std::string::npos) << text;
            // Looks for a second occurrence after the first. If the key is missing, npos + 1 wraps
            // to 0 and the whole text is searched again without a match, so only the check above
            // fails.
            EXPECT_EQ(text.find(key, at + 1), std::string::npos) << text;
        }
        write(text);
        const Invocation second = parse_command_line(words({"--config", "lab.toml"}));
        // An exact comparison, temperature included: the printed text has to carry enough digits
        // to give back the same double.
        EXPECT_EQ(second.settings, first.settings) << text;
    }
}

TEST_F(ConfigFile, ConcentrationAsANumberIsMolar) {
    // The number is written without quotes, so it reaches the parser as a TOML float and not as
    // concentration text. It is taken as molar, like a bare number on the command line.
    write("target_conc = 1e-8\n");
    EXPECT_EQ(parse_command_line(words({"--config", "lab.toml"})).settings.target_conc, 1e-8);
}

TEST_F(ConfigFile, PrintedConfigReadsBackAsTheSameSettings) {
    // Values that are hard to print: a tab, a column name with double quotes that TOML needs
    // escaped, and the largest seed, which a detour through a double would change. The flags and
    // the outlier rule differ from their defaults, so losing one would show.
    const Invocation first = parse_command_line(
        words({"--target-conc", "12.5nM", "--delimiter", "tab", "--themes", "Purple", "--conc-column",
               "Konz. \"[M]\"", "--seed", "9223372036854775807", "--no-figures", "--outlier-rule", "none",
               "--no-overview", "--overview-theme", "purple", "--force-search"}));
    write(config_text(first));
    const Invocation second = parse_command_line(words({"--config", "lab.toml"}));
    EXPECT_EQ(second.settings, first.settings);
}

TEST_F(ConfigFile, ForcedTargetConcentrationReadsBackForced) {
    // 5 M is accepted only because of --force. If the printed file left out the force key, reading
    // it back would end in a usage error before the checks below.
    const Invocation first = parse_command_line(words({"--target-conc", "5", "--force"}));
    write(config_text(first));
    const Invocation second = parse_command_line(words({"--config", "lab.toml"}));
    EXPECT_EQ(second.settings.target_conc, 5.0);
    EXPECT_TRUE(second.force);
}

// A row needs no arguments, because each of these texts is read through the same command line,
// --config lab.toml.
struct BadConfig {
    const char* name;
    const char* text;
    const char* message;
};
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.name; }

// Built on ConfigFile and not directly on WorkingFolder, so that the test can use its write().
class ConfigFileRejects : public ConfigFile, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(ConfigFileRejects, NamingFileLineAndKey) {
    write(GetParam().text);
    // For an error inside the file the message starts with file name, line and key, where a
    // command-line error starts with the option.
    EXPECT_EQ(usage_error(words({"--config", "lab.toml"})), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigFileRejects,
    ::testing::Values(
        BadConfig{"unknown_key", "max_files = 3\ntargt_conc = \"5nM\"\n",
                  "lab.toml:2: unknown key 'targt_conc' (known keys: conc_column, delimiter, files, "
                  "flag_kd_above_max_conc, flag_kd_below_min_conc, flag_kd_below_target, flag_max_pkd_sd, "
                  "flag_max_target_span, flag_min_amplitude_z, flag_min_replicates, flag_min_signal_to_noise, "
                  "flag_normality_alpha, flag_other_model_aicc, flag_removal_robust_sd, force, force_search, groups, input_dir, jobs, max_file_bytes, max_files, max_outliers, "
                  "max_points, model, no_figures, no_overview, "
                  "outlier_rule, output_root, overview_theme, pattern, quiet, seed, signal_column, single_group, "
                  "target_conc, temperature, themes, working_folder)"},
        BadConfig{"wrong_type", "\n\nmax_files = \"15\"\n",
                  "lab.toml:3: max_files: expected an integer, found a string"},
        BadConfig{"bad_value_names_the_line", "seed = 1\ntarget_conc = \"5 nm\"\n",
                  "lab.toml:2: target_conc: '5 nm' is not a concentration (examples: 20nM, 2e-8, 0.5uM)"},
        BadConfig{"implausible_target", "target_conc = \"5\"\n",
                  "lab.toml:1: target_conc: 5 M is not a plausible target concentration (1pM to 1mM); did you "
                  "mean 5nM? (a number without a unit is molar); give --force (force = true in a settings file) "
                  "to use it as it is"},
        BadConfig{"unknown_model", "\nmodel = \"logistic\"\n",
                  "lab.toml:2: model: 'logistic' is not a model (quadratic, quadratic-fitted-target or hill)"},
        BadConfig{"model_not_a_string", "model = 1\n", "lab.toml:1: model: expected a string, found an integer"},
        BadConfig{"temperature_out_of_range", "temperature = 150\n",
                  "lab.toml:1: temperature: '150' is not a temperature from 0 to 100 °C (write it as 25, 25C or "
                  "298.15K; a number without a unit is in °C)"},
        BadConfig{"temperature_not_a_temperature", "temperature = true\n",
                  "lab.toml:1: temperature: expected a temperature (a string such as \"25C\" or \"298.15K\", or a "
                  "number in °C), found true or false"},
        BadConfig{"flag_not_boolean", "no_figures = 1\n",
                  "lab.toml:1: no_figures: expected true or false, found an integer"},
        BadConfig{"themes_not_strings", "themes = [1, 2]\n",
                  "lab.toml:1: themes: expected a list of strings, found an integer"}));

TEST_F(ConfigFile, OnlyARegularFileOfSensibleSizeIsRead) {
    // A device would never end; a folder is not a file.
    EXPECT_EQ(usage_error(words({"--config", "/dev/zero"})), "--config: '/dev/zero' is not a regular file");
    // The name ends in .toml, so the refusal has to come from what the path is and not from how it
    // is called.
    fs::create_directories("folder.toml");
    EXPECT_EQ(usage_error(words({"--config", "folder.toml"})), "--config: 'folder.toml' is not a regular file");
    // 2 << 20 is 2097152 bytes, twice the limit of 1048576. A text of nothing but # is one valid
    // TOML comment, so size is the only reason left to refuse it.
    write(std::string(2 << 20, '#'));
    EXPECT_EQ(usage_error(words({"--config", "lab.toml"})),
              "--config: 'lab.toml' is larger than 1048576 bytes: not a settings file");
}

TEST_F(ConfigFile, SyntaxErrorNamesTheLine) {
    write("max_files = 3\ntarget_conc = \n");
    // Only the position and the start of the message are checked, which leaves the details of the
    // syntax error open.
    EXPECT_THAT(usage_error(words({"--config", "lab.toml"})), HasSubstr("lab.toml:2: not a valid TOML file"));
}

TEST(ConcentrationText, ReadsBackExactly) {
    // Includes values outside the plausible range, such as 1.0 and 7e-15: parse_concentration
    // reads them without complaint, so the plausibility check belongs to the option and not to
    // this function. 1.2345678901234567e-8 needs 17 significant digits to come back as the same
    // double.
    for (double molar : {2e-8, 5e-9, 1.5e-6, 2.5e-10, 1.0, 3e-3, 1.2345678901234567e-8, 7e-15}) {
        const std::string text = concentration_text(molar);
        // Compared exactly, because a recorded run must be repeated with the same concentration
        // and not with a close one.
        EXPECT_EQ(parse_concentration(text), molar) << text;
    }
    EXPECT_EQ(concentration_text(2e-8), "20nM");
    // 5e-7 could also be written 0.5uM; the unit chosen here keeps the number at 1 or above.
    EXPECT_EQ(concentration_text(5e-7), "500nM");
}

TEST(ShellQuoted, ReadsBackInAPosixShell) {
    // Slashes and underscores mean nothing to a shell, so an ordinary path stays unquoted and
    // readable.
    EXPECT_EQ(shell_quoted("data/plate_1"), "data/plate_1");
    EXPECT_EQ(shell_quoted("two words"), "'two words'");
    // Nothing can be escaped inside single quotes, so the quoted part ends, a backslash and an
    // apostrophe follow, and a new quoted part begins. Without the C++ escapes the result reads
    // 'it'\''s'.
    EXPECT_EQ(shell_quoted("it's"), "'it'\\''s'");
    // An empty word has to be written as two quotes, or it would vanish when a shell splits the
    // line and the option before it would take the next word as its value.
    EXPECT_EQ(shell_quoted(""), "''");
}

}  // namespace
}  // namespace mst
