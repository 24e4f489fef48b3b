// The Run_ files of whole runs: the two summary tables agree with what the
// reports, the task logs and the audit trails of the same run print; the
// manifest's checksums match the files; odd input (failed groups and
// replicates, a single replicate, identical replicates, names with ';',
// quotes and non-ASCII letters) comes out as it should.

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "checksum/sha256.hpp"
#include "compare/group_summary.hpp"
#include "run/driver.hpp"
#include "run/run_manifest.hpp"
#include "run_test_support.hpp"
#include "text/csv_reader.hpp"
#include "text/number_text.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

using Row = std::map<std::string, std::string>;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A data file as rows keyed by column name; the byte-order mark is required.
std::vector<Row> read_table(const fs::path& path) {
    const std::string bytes = file_text(path);
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF")) << path;
    // The three bytes of the byte-order mark are cut off first; left in, they would become part of
    // the first column's name. A file of fewer than three bytes, a missing one included, makes
    // substr throw, which fails the test.
    const DelimitedTable table = parse_delimited_text(std::string_view(bytes).substr(3), ',');
    std::vector<Row> rows;
    const std::vector<std::string_view> header = record_fields(table, 0);  // record 0 is the header
    for (std::size_t r = 1; r < record_count(table); ++r) {
        const std::vector<std::string_view> fields = record_fields(table, r);
        EXPECT_EQ(fields.size(), header.size()) << path << " line " << record_line(table, r);
        Row row;
        // A record of the wrong length has been reported above. The loop stops at the shorter of
        // the two, and at() on a column left out then throws.
        for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c) {
            row[std::string(header[c])] = std::string(fields[c]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Task-log messages without their time stamps.
std::vector<std::string> log_messages(const fs::path& folder) {
    std::vector<std::string> out;
    for (std::string line : lines(file_text(folder / "Execution_Task_Log.txt"))) {
        // A stamp such as "[12:34:56] " is 11 characters long. Lines no longer than that are kept
        // whole; substr throws when it starts past the end.
        out.push_back(line.size() > 11 ? line.substr(11) : line);
    }
    return out;
}

// The value after `prefix` on the report line that starts with it.
std::string report_value(const std::vector<std::string>& report, const std::string& prefix) {
    // The first match counts, so a prefix must be distinctive, its leading spaces included.
    // Without a match the test is marked failed and goes on with an empty text.
    for (const std::string& line : report) {
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    ADD_FAILURE() << "no report line starts with " << prefix;
    return "";
}

// std::stod throws on an empty text, so a column that may be empty is checked first or goes
// through fixed_text.
double num(const std::string& text) { return std::stod(text); }

// `text` fixed to `decimals`; an empty text (a number that does not exist) reads "nan".
std::string fixed_text(const std::string& text, int decimals) {
    return text.empty() ? "nan" : fixed(num(text), decimals);
}

class RunFiles : public WorkingFolder {
protected:
    // Runs the program's driver in the working folder without figures (they
    // change no number) and returns the run's output folder.
    fs::path run(const RunOptions& options = RunOptions{}, std::optional<AnalysisSettings> given = std::nullopt) {
        // Works on a copy of the caller's settings and switches figures off even when the caller
        // left them on. The command line further down is plain text handed over beside the options
        // and settings.
        AnalysisSettings settings = given.value_or(AnalysisSettings{});
        settings.draw_figures = false;
        {
            // The inner block ends the capture as soon as the run is over, so that later failure
            // messages go to the real console.
            const CoutCapture console;
            run_analysis(options, settings, "mst_analysis --no-figures");
        }
        return output_folder();
    }

    static fs::path output_folder() {
        // Looks in the current folder, so a test must have entered the run's folder beforehand. A
        // missing folder is reported but does not stop the test, which then goes on with an empty
        // path.
        const fs::path folder = run_output_folder(fs::current_path());
        if (folder.empty()) ADD_FAILURE() << "no output folder";
        return folder;
    }

    static const Row* row_of(const std::vector<Row>& rows, const std::string& folder) {
        // The pointer leads into rows and holds while that vector is neither changed nor
        // destroyed. Null means that no row has this folder.
        for (const Row& r : rows) {
            if (r.at("folder") == folder) return &r;
        }
        return nullptr;
    }
};

// --- the golden runs ------------------------------------------------------------------

class GoldenRunTables : public RunFiles, public ::testing::WithParamInterface<const char*> {};

// Starts from the two tables and rebuilds from their numbers the texts that the reports, logs and
// audit trails of the same run must contain. No stored results take part, so the check is on
// agreement within one run, not on the values themselves.
TEST_P(GoldenRunTables, AgreeWithTheReportsLogsAndAuditTrails) {
    copy_case_folder(std::string(GetParam()) + "/input", "run");
    fs::current_path("run");
    const fs::path master = run();
    const std::vector<Row> summary = read_table(master / "Run_Summary.csv");
    const std::vector<Row> replicates = read_table(master / "Run_Replicates.csv");

    // One row per target folder, as the master log's "Found" line lists them.
    std::size_t targets = 0;
    // In these cases the run makes one subfolder per target folder, also for those it could not
    // analyse, so counting them gives the expected number of rows.
    for (const auto& e : fs::directory_iterator(master)) targets += e.is_directory() ? 1 : 0;
    EXPECT_EQ(summary.size(), targets);

    const std::string comparison = read(master / "Statistical_Comparison_Report.txt");
    for (const Row& g : summary) {
        const std::string& folder = g.at("folder");
        SCOPED_TRACE(folder);
        const fs::path dir = master / ("Analysis_" + folder);
        ASSERT_TRUE(fs::is_directory(dir));
        const bool has_report = fs::exists(dir / "Analysis_Final_Report.txt");
        // Holds in both directions: a completed group has a final report, and a failed one has
        // none.
        EXPECT_EQ(g.at("status") == "ok", has_report);
        // A group without replicate files leaves its folder empty, without even a log, so this
        // case has to be settled before the log is read.
        if (fs::is_empty(dir)) {
            EXPECT_EQ(g.at("failure"), "no replicate files found");
            EXPECT_EQ(g.at("files_found"), "0");
            continue;
        }
        const auto log = log_messages(dir);
        if (!has_report) {
            // The table gives as the reason the last message of the group's own log.
            EXPECT_EQ(g.at("failure"), log.back());
            EXPECT_EQ(g.at("global_kd_nM"), "");
        } else {
            EXPECT_EQ(g.at("failure"), "");
            const auto report = lines(read(dir / "Analysis_Final_Report.txt"));
            // The table carries more digits than the report, so its numbers are rounded to the
            // report's decimals first: 2.0314 and 0.1172 must appear as "2.03 ± 0.12 nM". A number
            // that does not exist is empty in the table and "nan" in the report.
            EXPECT_EQ(report_value(report, "Global Kd: "),
                      fixed_text(g.at("global_kd_nM"), 2) + " \u00b1 " + fixed_text(g.at("global_kd_se_nM"), 2) + " nM");
            EXPECT_EQ(report_value(report, "95% CI: "), fmt::format("[{}, {}] nM", fixed_text(g.at("spec_ci95_low_nM"), 2),
                                                                    fixed_text(g.at("spec_ci95_high_nM"), 2)));
            EXPECT_EQ(report_value(report, "R\u00b2: "), fixed_text(g.at("r_squared"), 4));
            EXPECT_EQ(report_value(report, "AIC: "), fixed_text(g.at("aic"), 2));
            EXPECT_EQ(report_value(report, "BIC: "), fixed_text(g.at("bic"), 2));
            EXPECT_EQ(report_value(report, "  Statistic: "), fixed_text(g.at("shapiro_w"), 4));
            EXPECT_EQ(report_value(report, "  p-value: "), fixed_text(g.at("shapiro_p"), 4));
            EXPECT_EQ(report_value(report, "Residual RMSE: "), fixed_text(g.at("residual_rmse"), 6));
            EXPECT_EQ(report_value(report, "Number of Replicates: "), g.at("replicate_count"));
            EXPECT_EQ(report_value(report, "Total Data Points: "), g.at("merged_points"));
            // The comparison report's pKd summary of the same group.
            const std::string block = "Group: " + folder + "\n  n = " + g.at("replicate_count") + "\n";
            // The block holds the group's name up to its newline, so a longer name that starts the
            // same is not mistaken for it. The pKd line is then searched from here on, which keeps
            // the lines of earlier groups out.
            const auto at = comparison.find(block);
            ASSERT_NE(at, std::string::npos);
            const auto pkd_line = comparison.find("  Mean pKd = ", at);
            EXPECT_EQ(comparison.substr(pkd_line, comparison.find('\n', pkd_line) - pkd_line),
                      "  Mean pKd = " + fixed_text(g.at("pkd_mean"), 4) + " \u00b1 " + fixed_text(g.at("pkd_sem"), 4) +
                          " (mean \u00b1 SEM)");
            // Both intervals hold their own centre.
            EXPECT_LE(num(g.at("spec_ci95_low_nM")), num(g.at("global_kd_nM")));
            // With one replicate these columns are empty, and num would throw.
            if (!g.at("replicate_kd_nM").empty()) {
                EXPECT_LE(num(g.at("replicate_ci95_low_nM")), num(g.at("replicate_kd_nM")));
                EXPECT_GE(num(g.at("replicate_ci95_high_nM")), num(g.at("replicate_kd_nM")));
            }
        }

        // Replicate rows of this group against its log and audit trail.
        std::vector<Row> audit;
        if (fs::exists(dir / "DATA_SELECTION_AUDIT_TRAIL.csv")) audit = read_table(dir / "DATA_SELECTION_AUDIT_TRAIL.csv");
        // Counted here row by row and compared with the group's line of the summary after the
        // loop.
        std::size_t rows = 0, fitted = 0, failed = 0, excluded_points = 0;
        for (const Row& r : replicates) {
            if (r.at("folder") != folder) continue;
            ++rows;
            // The path below the working folder; the logs and the audit trail name the file alone.
            const std::string& path = r.at("file");
            SCOPED_TRACE(path);
            ASSERT_TRUE(path.starts_with(folder + "/"));
            // "MST_data_A_pH7/rep_1.csv" becomes "rep_1.csv": the folder name and the slash are
            // taken off.
            const std::string file = path.substr(folder.size() + 1);
            if (r.at("status") == "failed") {
                ++failed;
                EXPECT_EQ(r.at("kd_nM"), "");
                // A replicate none of whose subsets could be fitted is passed
                // over silently in the log; every other failure is logged.
                if (r.at("failure") == "no subset of its points could be fitted") continue;
                const auto line = std::find(log.begin(), log.end(), "Failed " + file + ": " + r.at("failure"));
                EXPECT_NE(line, log.end());
                continue;
            }
            // A file passed over as "not_read" would fail here: in these cases each file found
            // must have been read.
            ASSERT_EQ(r.at("status"), "ok");
            ++fitted;
            EXPECT_NE(std::find(log.begin(), log.end(), "Processed " + file + ": Kd = " + fixed_text(r.at("kd_nM"), 1) + " nM"),
                      log.end());
            if (!has_report) continue;
            std::size_t included = 0;
            std::vector<double> excluded;
            for (const Row& a : audit) {
                if (a.at("File") != file) continue;
                EXPECT_EQ(a.at("Replicate_Kd_nM"), r.at("kd_nM"));  // the same text, all digits
                if (a.at("Status") == "Included") ++included;
                if (a.at("Status") == "Excluded") excluded.push_back(num(a.at("Conc_M")));
            }
            // The audit trail has one row per point, so a series of 16 points with 2 excluded has
            // to show 14 used, 2 excluded and 16 read.
            EXPECT_EQ(r.at("points_used"), std::to_string(included));
            EXPECT_EQ(r.at("points_excluded"), std::to_string(excluded.size()));
            EXPECT_EQ(r.at("points_read"), std::to_string(included + excluded.size()));
            std::vector<double> listed;
            // The excluded concentrations share one field, separated by ';' because ',' separates
            // the columns. They must be the same numbers in the same order as in the audit trail,
            // with no tolerance.
            std::istringstream in(r.at("excluded_conc_M"));
            for (std::string c; std::getline(in, c, ';');) listed.push_back(num(c));
            EXPECT_EQ(listed, excluded);
            excluded_points += excluded.size();
        }
        // Failed replicates count as found, so files found is fitted plus failed. The fitted ones
        // alone make up the replicate count.
        EXPECT_EQ(g.at("files_found"), std::to_string(rows));
        EXPECT_EQ(g.at("files_failed"), std::to_string(failed));
        EXPECT_EQ(g.at("replicate_count"), std::to_string(fitted));
        if (has_report) {
            EXPECT_EQ(g.at("points_excluded"), std::to_string(excluded_points));
            // The points left after exclusion, over the group's replicates together, are what the
            // report calls total. With 48 rows in the audit trail and 3 exclusions, 45 remain.
            EXPECT_EQ(std::to_string(audit.size() - excluded_points), g.at("merged_points"));
        }
    }
}

// Each name is a folder of the test data; "edge" brings the failed and empty groups that the
// branches above deal with.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenRunTables, ::testing::Values("standard", "edge"));

// Odd groups of the edge case, by name.
TEST_F(RunFiles, OddGroupsOfTheEdgeCase) {
    copy_case_folder("edge/input", "run");
    fs::current_path("run");
    const fs::path master = run();
    const std::vector<Row> summary = read_table(master / "Run_Summary.csv");
    const std::vector<Row> replicates = read_table(master / "Run_Replicates.csv");

    // The flags are joined by ';' as in the table. A flagged group may still have status "ok", and
    // a failed one may have fitted replicates, as the two-concentration case with 3 shows.
    struct Case {
        const char* folder;
        const char* status;
        const char* replicate_count;
        const char* flags;
    };
    const Case cases[] = {
        {"MST_data_E12_AllFail_pH7", "failed", "0", "FEW_REPLICATES;NO_REPLICATE_CI;NORMALITY_UNTESTED"},
        {"MST_data_E06_Single_pH7", "ok", "1", "FEW_REPLICATES;NO_REPLICATE_CI"},
        // Three copies of one file: SD 0, a point interval at the common Kd. Its curve is
        // steeper than 1:1 binding; three copies triple that evidence, so the Hill model's
        // summed AICc lies more than 10 below the quadratic model's.
        {"MST_data_E05_Identical_pH7", "ok", "3", "IDENTICAL_REPLICATES;OTHER_MODEL_FITS_BETTER"},
        // Two concentrations (10 nM and 10 uM): the fit never left its start (20 nM, twice the
        // lowest concentration); the normality test could not run; two concentrations cannot
        // bound Kd.
        {"MST_data_E07_TwoConc_pH7", "failed", "3", "KD_BELOW_RANGE;NO_SIGNAL;NORMALITY_UNTESTED;KD_NOT_BOUNDED"},
        {"MST_data_E11_Empty", "failed", "0", "FEW_REPLICATES;NO_REPLICATE_CI;NORMALITY_UNTESTED"},
    };
    for (const Case& c : cases) {
        const Row* g = row_of(summary, c.folder);
        ASSERT_NE(g, nullptr) << c.folder;
        EXPECT_EQ(g->at("status"), c.status) << c.folder;
        EXPECT_EQ(g->at("replicate_count"), c.replicate_count) << c.folder;
        std::vector<std::string> flags, expected;
        std::istringstream got(g->at("flags")), want(c.flags);
        for (std::string f; std::getline(got, f, ';');) flags.push_back(f);
        for (std::string f; std::getline(want, f, ';');) expected.push_back(f);
        // Sorted on both sides, so the order of the flags is free, while a missing, added or
        // doubled one still fails.
        std::sort(flags.begin(), flags.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(flags, expected) << c.folder;
    }

    const Row& single = *row_of(summary, "MST_data_E06_Single_pH7");
    // One replicate has no spread, so whatever is built on a standard deviation stays empty and is
    // not written as 0. The mean needs just one value and is there.
    for (const char* column : {"replicate_kd_nM", "replicate_ci95_low_nM", "replicate_ci95_high_nM", "pkd_sd", "pkd_sem"}) {
        EXPECT_EQ(single.at(column), "") << column;
    }
    EXPECT_FALSE(single.at("pkd_mean").empty());
    EXPECT_FALSE(single.at("global_kd_nM").empty());
    // One series: its own profile interval, around its Kd and wider above it than below.
    EXPECT_EQ(single.at("profile_ci95_source"), "series");
    EXPECT_EQ(single.at("profile_ci95_open"), "");
    const Row* single_replicate = nullptr;
    for (const Row& r : replicates)
        if (r.at("folder") == "MST_data_E06_Single_pH7") single_replicate = &r;
    ASSERT_NE(single_replicate, nullptr);
    // Compared as text, so the summary has to take over the replicate's interval with all its
    // digits.
    EXPECT_EQ(single.at("profile_ci95_low_nM"), single_replicate->at("profile_ci95_low_nM"));
    EXPECT_EQ(single.at("profile_ci95_high_nM"), single_replicate->at("profile_ci95_high_nM"));
    const double kd = std::stod(single_replicate->at("kd_nM"));
    const double low = std::stod(single.at("profile_ci95_low_nM")), high = std::stod(single.at("profile_ci95_high_nM"));
    EXPECT_LT(low, kd);
    EXPECT_GT(high, kd);
    // With a Kd of 100 and a lower end of 90 the upper end must lie above 110.5. An interval
    // symmetric about the Kd would fail here.
    EXPECT_GT(high - kd, 1.05 * (kd - low));
    // More series: the hull of theirs.
    const Row& several = *row_of(summary, "MST_data_E08_Falling_pH7");
    EXPECT_EQ(several.at("profile_ci95_source"), "series-hull");
    // Start values that the first completed replicate replaces: its low end lies below 1e300 and
    // its high end above 0.
    double lowest = 1e300, highest = 0.0;
    for (const Row& r : replicates) {
        if (r.at("folder") != "MST_data_E08_Falling_pH7" || r.at("status") != "ok") continue;
        lowest = std::min(lowest, std::stod(r.at("profile_ci95_low_nM")));
        highest = std::max(highest, std::stod(r.at("profile_ci95_high_nM")));
    }
    // The hull runs from the lowest low end to the highest high end: 80 to 120 and 90 to 150 give
    // 80 to 150.
    EXPECT_DOUBLE_EQ(std::stod(several.at("profile_ci95_low_nM")), lowest);
    EXPECT_DOUBLE_EQ(std::stod(several.at("profile_ci95_high_nM")), highest);
    // Two concentrations: no interval closes.
    EXPECT_NE(row_of(summary, "MST_data_E07_TwoConc_pH7")->at("profile_ci95_open"), "");

    const Row& identical = *row_of(summary, "MST_data_E05_Identical_pH7");
    EXPECT_EQ(identical.at("pkd_sd"), "0.0");
    // With no spread the interval shrinks to the common Kd. The ends are compared as text, so even
    // a rounding difference in the last digit would fail.
    EXPECT_EQ(identical.at("replicate_ci95_low_nM"), identical.at("replicate_kd_nM"));
    EXPECT_EQ(identical.at("replicate_ci95_high_nM"), identical.at("replicate_kd_nM"));

    // In this name the part after the last underscore is the condition, and the underscore within
    // the group's name stays. Letters outside ASCII must come through unchanged.
    const Row& group_and_condition = *row_of(summary, "MST_data_\ud55c\uad6d_\uc0d8\ud50c_pH7");
    EXPECT_EQ(group_and_condition.at("group"), "\ud55c\uad6d_\uc0d8\ud50c");
    EXPECT_EQ(group_and_condition.at("condition"), "pH7");

    // Failed replicates of a group that completed; a file name with a comma.
    std::size_t bad_files = 0;
    bool comma_file = false;
    for (const Row& r : replicates) {
        if (r.at("folder") != "MST_data_E02_BadFiles_pH7") continue;
        if (r.at("status") == "failed") ++bad_files;
        if (r.at("file") == "MST_data_E02_BadFiles_pH7/Replicate,4.csv") comma_file = r.at("status") == "ok";
    }
    EXPECT_EQ(bad_files, 7u);  // six logged, one (three overflowing values) passed over silently
    EXPECT_TRUE(comma_file);
    // The comma forces quotes around the file field, while the folder field before it stays bare.
    // The raw bytes are searched, since parsing would hide the quoting.
    EXPECT_NE(read(master / "Run_Replicates.csv").find("\nMST_data_E02_BadFiles_pH7,\"MST_data_E02_BadFiles_pH7/Replicate,4.csv\",ok,"),
              std::string::npos);
}

// Names with ';', double quotes and non-ASCII letters, in both tables.
TEST_F(RunFiles, NamesWithSemicolonsQuotesAndAccentsAreQuotedAsCsvRequires) {
    const std::string folder = "MST_data_A;B \"x\"_\u00e9t\u00e9_pH7";
    const std::string file = "r\u00e9p;\"1\".csv";
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", folder);
    fs::rename(fs::path(folder) / "Replicate_1.csv", fs::path(folder) / file);
    const fs::path master = run();

    const std::vector<Row> summary = read_table(master / "Run_Summary.csv");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].at("folder"), folder);
    EXPECT_EQ(summary[0].at("condition"), "pH7");
    EXPECT_EQ(summary[0].at("group"), "A;B \"x\"_\u00e9t\u00e9");
    const std::vector<Row> replicates = read_table(master / "Run_Replicates.csv");
    EXPECT_EQ(std::count_if(replicates.begin(), replicates.end(), [&](const Row& r) { return r.at("file") == folder + "/" + file; }), 1);
    // A quote forces quoting (and doubling); ';' alone does not: the files are comma-separated.
    const std::string bytes = read(master / "Run_Replicates.csv");
    // Inside a quoted field a double quote is doubled, so "x" appears as ""x"". The start of the
    // line is compared with the raw bytes because read_table would undo the quoting.
    EXPECT_NE(bytes.find("\n\"MST_data_A;B \"\"x\"\"_\u00e9t\u00e9_pH7\",\"MST_data_A;B \"\"x\"\"_\u00e9t\u00e9_pH7/r\u00e9p;\"\"1\"\".csv\",ok,"), std::string::npos);
}

// Names that a spreadsheet would evaluate reach the CSV files as text.
TEST_F(RunFiles, NamesStartingLikeFormulasAreWrittenAsText) {
    const std::string folder = "MST_data_=HYPERLINK(\"http:∕∕x\")_pH7";
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", folder);
    // Names beginning with '=' or '@', which spreadsheets take as the start of a formula. The
    // folder's name uses a look-alike for the slash, which a folder name cannot contain.
    fs::rename(fs::path(folder) / "Replicate_1.csv", fs::path(folder) / "=2+3.csv");
    fs::rename(fs::path(folder) / "Replicate_2.csv", fs::path(folder) / "@cmd.csv");
    const fs::path master = run();

    const std::string summary = read(master / "Run_Summary.csv");
    // The apostrophe goes in front of the value before quoting, so it stands inside the quotes.
    // The group column is affected because the name begins with '=' once MST_data_ is taken off.
    EXPECT_NE(summary.find(",\"'=HYPERLINK(\"\"http:∕∕x\"\")\",pH7,ok,"), std::string::npos) << summary;
    const std::string audit = read(master / ("Analysis_" + folder) / "DATA_SELECTION_AUDIT_TRAIL.csv");
    EXPECT_NE(audit.find("\n'=2+3.csv,"), std::string::npos) << audit.substr(0, 300);
    EXPECT_NE(audit.find("\n'@cmd.csv,"), std::string::npos);
    EXPECT_EQ(audit.find("\n=2+3.csv,"), std::string::npos);
    // Numbers, negative ones included, are written as they are.
    for (const Row& r : read_table(master / "Run_Replicates.csv")) {
        EXPECT_EQ(r.at("status"), "ok") << r.at("file");
        // A negative amplitude begins with '-', which can also start a formula; numbers must not
        // get the apostrophe.
        EXPECT_NE(r.at("amplitude").front(), '\'') << r.at("amplitude");
    }
}

// --- the manifest ---------------------------------------------------------------------

nlohmann::json read_manifest(const fs::path& master) {
    // parse throws on a missing or damaged manifest, which fails the calling test.
    return nlohmann::json::parse(file_text(master / "Run_Manifest.json"));
}

TEST_F(RunFiles, ManifestChecksumsMatchTheFilesAndAChangedFileNoLongerDoes) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_P1_pH8");
    // Three files that are no usable replicates, each for another reason: the wrong kind of file,
    // a name that the filter rejects, and content without a known header.
    touch("MST_data_P1_pH7/readme.txt", "notes");
    touch("MST_data_P1_pH7/Old_Statistics.csv", "a previous result");
    touch("MST_data_P1_pH8/broken.csv", "no header we know\n1;2\n");
    const fs::path master = run();
    const nlohmann::json manifest = read_manifest(master);

    EXPECT_EQ(manifest["status"], "completed");
    EXPECT_TRUE(manifest["failure"].is_null());
    EXPECT_EQ(manifest["mode"], "multi-group");
    EXPECT_EQ(manifest["command_line"], "mst_analysis --no-figures");
    EXPECT_EQ(manifest["working_folder"], fs::current_path().string());
    EXPECT_EQ(manifest["output_folder"], master.filename().string());
    EXPECT_EQ(manifest["settings"]["no_figures"], true);
    EXPECT_EQ(manifest["settings"]["max_outliers"], 2);
    EXPECT_EQ(manifest["settings"]["flag_max_pkd_sd"], 0.3);
    // No seed was given, which the manifest records as null and not as a number.
    EXPECT_TRUE(manifest["settings"]["seed"].is_null());
    EXPECT_FALSE(manifest["program"]["version"].get<std::string>().empty());
    EXPECT_TRUE(manifest["libraries"].contains("Eigen"));
    EXPECT_GE(manifest["duration_seconds"].get<double>(), 0.0);

    // Every output file but the manifest, once, with its size and digest.
    std::vector<std::string> on_disk;
    for (const auto& e : fs::recursive_directory_iterator(master)) {
        // The manifest cannot contain its own digest, since writing it in would change the file.
        if (e.is_regular_file() && e.path().filename() != "Run_Manifest.json") {
            on_disk.push_back(e.path().lexically_relative(master).string());
        }
    }
    std::sort(on_disk.begin(), on_disk.end());
    std::vector<std::string> listed;
    for (const auto& out : manifest["outputs"]) {
        const std::string path = out["path"];
        listed.push_back(path);
        const std::string bytes = read(master / path);
        EXPECT_EQ(out["size"], bytes.size()) << path;
        EXPECT_EQ(out["sha256"], sha256_hex(bytes)) << path;
    }
    // Compared with the sorted list from disk, so this also checks that no file is listed twice
    // and that the manifest's own order is sorted by path.
    EXPECT_EQ(listed, on_disk);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Run_Summary.csv"), listed.end());

    // Every input seen, with what became of it.
    std::map<std::string, std::string> status;
    // The map keeps one entry per path. Its size is later compared with the number of files in
    // both folders, which shows that no input was left out.
    for (const auto& in : manifest["inputs"]) {
        const std::string path = in["path"];
        status[path] = in["status"];
        if (in["status"] == "failed") {
            EXPECT_FALSE(in["reason"].get<std::string>().empty()) << path;
        }
        // Input paths are relative to the working folder, which is the current folder here, so
        // they can be opened as they are.
        const std::string bytes = read(path);
        EXPECT_EQ(in["size"], bytes.size()) << path;
        EXPECT_EQ(in["sha256"], sha256_hex(bytes)) << path;
    }
    EXPECT_EQ(status["MST_data_P1_pH7/Replicate_1.csv"], "read");
    EXPECT_EQ(status["MST_data_P1_pH7/readme.txt"], "not_matched");
    EXPECT_EQ(status["MST_data_P1_pH7/Old_Statistics.csv"], "skipped_filter");
    EXPECT_EQ(status["MST_data_P1_pH8/broken.csv"], "failed");
    std::size_t files = 0;
    for (const char* folder : {"MST_data_P1_pH7", "MST_data_P1_pH8"}) {
        for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(status.size(), files);

    // A file changed after the run no longer matches its listed digest.
    const fs::path changed = master / "Analysis_MST_data_P1_pH7" / "Analysis_Final_Report.txt";
    touch(changed, read(changed) + "edited\n");
    // The manifest in memory still holds the digests from the run.
    for (const auto& out : manifest["outputs"]) {
        if (out["path"] != "Analysis_MST_data_P1_pH7/Analysis_Final_Report.txt") continue;
        EXPECT_NE(out["sha256"], sha256_hex(read(changed)));
    }
}

TEST_F(RunFiles, FileCapAndMissingFilesAreListedInSingleGroupMode) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "data");
    RunOptions options;
    options.single_group_mode = true;
    // One of the four files does not exist. With a cap of 2 the missing one must not use up a
    // place: Replicate_1 and Replicate_2 are read, and Replicate_3 is the one left over.
    options.file_patterns = {"data/Replicate_1.csv", "data/gone.csv", "data/Replicate_2.csv", "data/Replicate_3.csv"};
    AnalysisSettings settings;
    settings.max_files_to_process = 2;
    const fs::path out = run(options, settings);

    const nlohmann::json manifest = read_manifest(out);
    std::map<std::string, std::string> status;
    for (const auto& in : manifest["inputs"]) status[in["path"]] = in["status"];
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"data/Replicate_1.csv", "read"},
                                                          {"data/Replicate_2.csv", "read"},
                                                          {"data/Replicate_3.csv", "not_read_file_cap"},
                                                          {"data/gone.csv", "not_found"}}));
    EXPECT_EQ(manifest["mode"], "single-group");
    EXPECT_EQ(manifest["settings"]["max_files"], 2);

    const std::vector<Row> summary = read_table(out / "Run_Summary.csv");
    ASSERT_EQ(summary.size(), 1u);
    // A single group has no condition folder from which names could be taken.
    EXPECT_EQ(summary[0].at("folder"), "");
    EXPECT_EQ(summary[0].at("group"), "");
    // The missing file is not among those found: 3 found are 2 read plus 1 held back by the cap.
    EXPECT_EQ(summary[0].at("files_found"), "3");
    EXPECT_EQ(summary[0].at("files_read"), "2");
    EXPECT_EQ(summary[0].at("files_not_read"), "1");
    const std::vector<Row> replicates = read_table(out / "Run_Replicates.csv");
    ASSERT_EQ(replicates.size(), 3u);
    // A file beyond the cap keeps a row of its own, with a status that says so and no point
    // counts.
    EXPECT_EQ(replicates[2].at("status"), "not_read");
    EXPECT_EQ(replicates[2].at("points_read"), "");
}

TEST_F(RunFiles, ManifestRecordsTheBytesTheAnalysisReadNotWhatIsOnDiskLater) {
    touch("rep.csv", "changed while the run went on\n");
    touch("out/placeholder.txt", "");
    // Built by hand, without a run, so that the digest and size of what was analysed can differ
    // from what lies on disk.
    RunRecord m;
    m.working_folder = fs::current_path();
    m.output_dir = fs::current_path() / "out";
    const std::string analysed = "Ligand Concentration [M];Fnorm\n1e-6;900\n";
    // Digest and size are taken from the text in memory, as if the analysis had noted them while
    // reading. The second entry has neither, so manifest_json must get them from the file when it
    // is called.
    m.inputs.push_back({"rep.csv", InputStatus::read, "", sha256_hex(analysed), analysed.size()});
    m.inputs.push_back({"other.csv", InputStatus::not_matched, ""});
    touch("other.csv", "never parsed");
    const auto json = manifest_json(m);
    EXPECT_EQ(json["inputs"][0]["sha256"], sha256_hex(analysed));
    EXPECT_EQ(json["inputs"][0]["size"], analysed.size());
    // A file the analysis never parsed is digested from disk.
    EXPECT_EQ(json["inputs"][1]["sha256"], sha256_hex("never parsed"));
}

TEST_F(RunFiles, AFileNamedTwiceIsReadOnceAndFilesOfOneNameAreToldApart) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "d");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "e");
    RunOptions options;
    options.single_group_mode = true;
    // One file by three spellings, and two files of one name in two folders.
    options.file_patterns = {"d/Replicate_1.csv", "./d/Replicate_1.csv", "e/Replicate_1.csv",
                             (root_ / "d" / "Replicate_1.csv").string(), "d/Replicate_2.csv"};
    const fs::path out = run(options);

    std::vector<std::string> files;
    for (const Row& r : read_table(out / "Run_Replicates.csv")) files.push_back(r.at("file"));
    // The files keep the order in which they were given, with repeats dropped. Equal file names in
    // different folders stay apart because the column holds the path.
    EXPECT_EQ(files, (std::vector<std::string>{"d/Replicate_1.csv", "e/Replicate_1.csv", "d/Replicate_2.csv"}));
    EXPECT_EQ(read_table(out / "Run_Summary.csv").at(0).at("replicate_count"), "3");

    const auto log = log_messages(out);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Warning: File given twice: ./d/Replicate_1.csv is the same file as d/Replicate_1.csv; "
                        "the repeat is skipped"),
              log.end());
    // A list of pairs, not a map, because one path occurs three times. Repeats come after the
    // files that were read and under the path of the first mention, whatever spelling was given.
    std::vector<std::pair<std::string, std::string>> inputs;
    const nlohmann::json manifest = read_manifest(out);
    for (const auto& in : manifest["inputs"]) inputs.emplace_back(in["path"], in["status"]);
    EXPECT_EQ(inputs, (std::vector<std::pair<std::string, std::string>>{{"d/Replicate_1.csv", "read"},
                                                                        {"e/Replicate_1.csv", "read"},
                                                                        {"d/Replicate_2.csv", "read"},
                                                                        {"d/Replicate_1.csv", "repeated"},
                                                                        {"d/Replicate_1.csv", "repeated"}}));
}

TEST_F(RunFiles, InputsLargerThanTheFileLimitAreListedWithoutChecksum) {
    touch("MST_data_Big_pH7/rep_1.csv", std::string(200, 'x'));
    touch("MST_data_Big_pH7/small.txt", "ok");
    AnalysisSettings settings;
    // rep_1.csv with 200 bytes is over the limit, small.txt with 2 is under it. The larger file
    // still gets its size listed, but its digest is null.
    settings.max_file_bytes = 100;
    const nlohmann::json manifest = read_manifest(run(RunOptions{}, settings));
    ASSERT_EQ(manifest["inputs"].size(), 2u);
    for (const auto& in : manifest["inputs"]) {
        if (in["path"] == "MST_data_Big_pH7/rep_1.csv") {
            EXPECT_EQ(in["status"], "failed");
            EXPECT_EQ(in["size"], 200);
            EXPECT_TRUE(in["sha256"].is_null());
        } else {
            EXPECT_EQ(in["sha256"], sha256_hex("ok"));
        }
    }
}

TEST_F(RunFiles, AGroupSkippedForItsFolderNameIsListedAsFailedAndTheRunIsIncomplete) {
    // The group whose output folder cannot be created is not analysed; the
    // run goes on, its files list what was done and the group as failed, and
    // the run counts as incomplete. (A run ended by a signal writes its
    // manifest too: see the interruption test.)
    const std::string too_long = "MST_data_" + std::string(240, 'x');
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_First");
    // The name has 9 + 240 = 249 characters and fits the 255 that common Linux file systems allow.
    // Its output folder would need "Analysis_" in front, 258 characters, so the input folder can
    // be made and the output folder cannot.
    fs::create_directories(too_long);
    RunOptions options;
    options.group_folders = {"MST_data_First", too_long};
    run(options);

    const fs::path master = output_folder();
    const nlohmann::json manifest = read_manifest(master);
    EXPECT_EQ(manifest["status"], "completed_with_inputs_not_analysed");
    const std::vector<Row> summary = read_table(master / "Run_Summary.csv");
    // The rows follow the order of group_folders, with the failed group in its place.
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].at("status"), "ok");
    EXPECT_EQ(summary[1].at("status"), "failed");
    EXPECT_NE(summary[1].at("failure").find("File name too long"), std::string::npos) << summary[1].at("failure");
    bool lists_the_report = false;
    for (const auto& out : manifest["outputs"]) {
        lists_the_report |= out["path"] == "Analysis_MST_data_First/Analysis_Final_Report.txt";
    }
    EXPECT_TRUE(lists_the_report);
}

TEST_F(RunFiles, ARunWithNothingToAnalyseWritesHeadersOnly) {
    const fs::path master = run();
    // read_table also insists on the byte-order mark, so zero rows means a file with its header
    // and nothing below it, not a missing file.
    EXPECT_EQ(read_table(master / "Run_Summary.csv").size(), 0u);
    EXPECT_EQ(read_table(master / "Run_Replicates.csv").size(), 0u);
    EXPECT_EQ(read_manifest(master)["status"], "nothing_analysed");
    EXPECT_EQ(read_manifest(master)["inputs"].size(), 0u);
}

}  // namespace
}  // namespace mst

namespace mst {
namespace {

TEST_F(RunFiles, PairwiseTableHasOneRowPerPairWithTheReportsPAndSaysWhichTestsMeanNothing) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_P1_L1_pH8");
    copy_case_folder("edge/input/MST_data_E05_Identical_pH7", "MST_data_E05_Identical_pH7");
    RunOptions options;
    // Three conditions give 3 * 2 / 2 = 3 pairs, in the order first-second, first-third,
    // second-third. The condition without variance stands in the middle and so appears once as B
    // and once as A.
    options.group_folders = {"MST_data_P1_L1_pH7", "MST_data_E05_Identical_pH7", "MST_data_P1_L1_pH8"};
    const fs::path master = run(options);

    const std::vector<Row> pairs = read_table(master / "Run_Pairwise.csv");
    const std::vector<Row> summary = read_table(master / "Run_Summary.csv");
    const std::vector<std::string> report = lines(file_text(master / "Statistical_Comparison_Report.txt"));
    const std::string identical = "MST_data_E05_Identical_pH7: identical replicate pKd values (zero variance)";
    struct Expected {
        std::string a, b, not_meaningful;
    };
    const std::vector<Expected> expected{
        {"MST_data_P1_L1_pH7", "MST_data_E05_Identical_pH7", identical},
        {"MST_data_P1_L1_pH7", "MST_data_P1_L1_pH8", ""},
        {"MST_data_E05_Identical_pH7", "MST_data_P1_L1_pH8", identical},
    };
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const Row& row = pairs[p];
        SCOPED_TRACE(row.at("condition_a") + " vs " + row.at("condition_b"));
        EXPECT_EQ(row.at("condition_a"), expected[p].a);
        EXPECT_EQ(row.at("condition_b"), expected[p].b);
        EXPECT_EQ(row.at("not_meaningful"), expected[p].not_meaningful);
        // B minus A of the conditions' mean pKd, in full precision.
        const Row* a = row_of(summary, expected[p].a);
        const Row* b = row_of(summary, expected[p].b);
        ASSERT_TRUE(a && b);
        // Compared to within a few units in the last place, so both tables must print their
        // numbers with enough digits to be read back exactly.
        EXPECT_DOUBLE_EQ(num(row.at("delta_pkd")), num(b->at("pkd_mean")) - num(a->at("pkd_mean")));
        // The p of the comparison report's line for the pair, Bonferroni over three pairs.
        const double p_value = num(row.at("p_value"));
        const std::string line = pad_right(expected[p].a, 30) + " vs " + pad_right(expected[p].b, 30) + " | ";
        // The report pads both names to 30 characters and the p-value to 12. Rebuilding that
        // layout finds the line of exactly this pair.
        EXPECT_EQ(report_value(report, line).substr(0, 12), pad_right(format_p_value(p_value), 12));
        // Each test has to pass 0.05 / 3, about 0.0167: a p of 0.02 gives "no", although it lies
        // below 0.05.
        EXPECT_EQ(row.at("bonferroni_significant"), p_value < 0.05 / 3 ? "yes" : "no");
    }
    EXPECT_EQ(pairs[1].at("bonferroni_significant"), "yes");

    bool listed = false;
    const nlohmann::json manifest = read_manifest(master);
    for (const auto& out : manifest["outputs"]) listed |= out["path"] == "Run_Pairwise.csv";
    EXPECT_TRUE(listed);
}

// Under the Hill model the conditions are compared on pEC50: the reason a
// test means nothing names EC50 values, in the table and on the page.
TEST_F(RunFiles, UnderTheHillModelTheReasonsATestMeansNothingSpeakOfEc50) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    copy_case_folder("edge/input/MST_data_E05_Identical_pH7", "MST_data_E05_Identical_pH7");
    RunOptions options;
    options.group_folders = {"MST_data_P1_L1_pH7", "MST_data_E05_Identical_pH7"};
    AnalysisSettings hill;
    hill.model = SignalModel::hill;
    const fs::path master = run(options, hill);

    // The wording differs from the quadratic model's in the quantity named, pEC50 for pKd. Table
    // and page must carry the same reason.
    const std::string identical = "MST_data_E05_Identical_pH7: identical replicate pEC50 values (zero variance)";
    const std::vector<Row> pairs = read_table(master / "Run_Pairwise.csv");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].at("not_meaningful"), identical);
    const std::string page = file_text(master / "Run_Overview.html");
    EXPECT_NE(page.find("not meaningful: " + identical), std::string::npos);
    EXPECT_EQ(page.find("pKd values (zero variance)"), std::string::npos);
}

// A condition that never reached its analysis (no replicate file, or a
// --groups entry that is not a folder) is listed under the run's model too.
TEST_F(RunFiles, ConditionsWithoutFilesAreListedUnderTheModelOfTheRun) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    touch("MST_data_Empty_pH7/notes.txt", "no replicate here");
    RunOptions options;
    // One folder with replicates, one without, and one that does not exist. The last two never get
    // a fit from which the model's name could be taken.
    options.group_folders = {"MST_data_P1_L1_pH7", "MST_data_Empty_pH7", "MST_data_Missing_pH7"};
    AnalysisSettings hill;
    hill.model = SignalModel::hill;
    const std::vector<Row> summary = read_table(run(options, hill) / "Run_Summary.csv");
    ASSERT_EQ(summary.size(), 3u);
    for (const Row& row : summary) EXPECT_EQ(row.at("model"), "hill") << row.at("folder");
    EXPECT_EQ(summary[1].at("status"), "failed");
    EXPECT_EQ(summary[2].at("status"), "failed");
}

// Neither run has two conditions to compare: in the first, one of the two folders has no
// replicates; the second treats one folder as a single group.
TEST_F(RunFiles, NoPairwiseTableWithoutTwoComparedConditions) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    touch("MST_data_Empty_pH7/notes.txt", "no replicate here");
    const fs::path multi = run();
    EXPECT_TRUE(fs::exists(multi / "Run_Summary.csv"));
    EXPECT_FALSE(fs::exists(multi / "Run_Pairwise.csv"));
    // The first output is removed so that the lookup after the next run finds one output folder.
    fs::remove_all(multi);

    RunOptions single;
    single.single_group_mode = true;
    single.input_dir = "MST_data_P1_L1_pH7";
    const fs::path one = run(single);
    EXPECT_TRUE(fs::exists(one / "Run_Summary.csv"));
    EXPECT_FALSE(fs::exists(one / "Run_Pairwise.csv"));
}

}  // namespace
}  // namespace mst

namespace mst {
namespace {

// The model columns of the run summary: the free energy from the replicate
// Kd at the run's temperature; under the Hill model the Kd columns stay empty
// and the EC50 and n columns are filled.
TEST_F(RunFiles, ModelColumnsGiveTheFreeEnergyAndTheParametersOfTheModelUsed) {
    copy_case_folder("standard/input", "run");
    fs::current_path("run");
    AnalysisSettings warm;
    warm.temperature_kelvin = 310.15;
    const std::vector<Row> summary = read_table(run(RunOptions{}, warm) / "Run_Summary.csv");
    ASSERT_FALSE(summary.empty());
    for (const Row& row : summary) {
        SCOPED_TRACE(row.at("folder"));
        EXPECT_EQ(row.at("model"), "quadratic");
        const double kd_molar = std::stod(row.at("replicate_kd_nM")) * 1e-9;
        // dG = R T ln(Kd), with Kd in mol/l and R in kcal/(mol K). At 310.15 K, which is 37 °C, R
        // T is about 0.6163, so a Kd of 100 nM gives 0.6163 * ln(1e-7) = -9.93 kcal/mol. At 298.15
        // K it would be -9.55, well outside the tolerance.
        EXPECT_NEAR(std::stod(row.at("dG_kcal_mol")), 1.987204259e-3 * 310.15 * std::log(kd_molar), 0.01);
        // The interval's ends map to the free energy's, the lower Kd to the more negative dG.
        EXPECT_NEAR(std::stod(row.at("dG_ci95_low_kcal_mol")),
                    1.987204259e-3 * 310.15 * std::log(std::stod(row.at("replicate_ci95_low_nM")) * 1e-9), 0.01);
        for (const char* empty : {"fitted_target_nM", "ec50_nM", "hill_n", "global_ec50_nM", "pec50_mean",
                                  "global_hill_n", "global_fitted_target_nM"})
            EXPECT_EQ(row.at(empty), "") << empty;
        // The three models are compared by AICc beside the one the run uses, so these columns are
        // filled although the run is quadratic.
        EXPECT_NE(row.at("preferred_model"), "");
        for (const char* aicc : {"aicc_quadratic", "aicc_quadratic_fitted_target", "aicc_hill"})
            EXPECT_NE(row.at(aicc), "") << aicc;
    }

    fs::remove_all(output_folder());
    AnalysisSettings hill;
    hill.model = SignalModel::hill;
    const fs::path master = run(RunOptions{}, hill);
    for (const Row& row : read_table(master / "Run_Summary.csv")) {
        SCOPED_TRACE(row.at("folder"));
        EXPECT_EQ(row.at("model"), "hill");
        for (const char* empty : {"global_kd_nM", "replicate_kd_nM", "pkd_mean", "dG_kcal_mol", "fitted_target_nM"})
            EXPECT_EQ(row.at(empty), "") << empty;
        for (const char* filled : {"ec50_nM", "ec50_ci95_low_nM", "hill_n", "hill_n_ci95_low", "hill_n_ci95_high"})
            EXPECT_NE(row.at(filled), "") << filled;
        EXPECT_EQ(row.at("global_fitted_target_nM"), "");
        // The global fit's EC50 and n, as the task log gives them, and the
        // replicate pEC50 summary that the comparison report tests.
        const std::string log = read(master / ("Analysis_" + row.at("folder")) / "Execution_Task_Log.txt");
        // The log line is rebuilt from the table with the log's decimals, two for concentrations
        // and three for n.
        EXPECT_NE(log.find(fmt::format("Global EC50: {} \u00b1 {} nM, Hill n: {} \u00b1 {}",
                                       fixed(std::stod(row.at("global_ec50_nM")), 2),
                                       fixed(std::stod(row.at("global_ec50_se_nM")), 2),
                                       fixed(std::stod(row.at("global_hill_n")), 3),
                                       fixed(std::stod(row.at("global_hill_n_se")), 3))),
                  std::string::npos)
            << log;
        // pEC50 is -log10 of the EC50 in mol/l, so 9 - pEC50 is the exponent in nM: a mean of 7
        // stands for 100 nM. The EC50 of the table is thus the geometric mean of the replicates'
        // values.
        EXPECT_NEAR(std::pow(10.0, 9.0 - std::stod(row.at("pec50_mean"))), std::stod(row.at("ec50_nM")), 1e-6);
        EXPECT_GT(std::stod(row.at("pec50_sd")), 0.0);
        // The SEM is SD / sqrt(n), turned round here: with 4 replicates an SEM of 0.03 belongs to
        // an SD of 0.06.
        EXPECT_NEAR(std::stod(row.at("pec50_sem")) * std::sqrt(std::stod(row.at("replicate_count"))),
                    std::stod(row.at("pec50_sd")), 1e-12);
    }
    for (const Row& row : read_table(master / "Run_Replicates.csv")) {
        if (row.at("status") != "ok") continue;
        // The replicate table follows the same rule as the summary: the Kd column stays empty
        // under the Hill model.
        EXPECT_EQ(row.at("kd_nM"), "");
        EXPECT_NE(row.at("ec50_nM"), "");
        EXPECT_NE(row.at("hill_n"), "");
    }
    std::ifstream report(master / "Statistical_Comparison_Report.txt");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("STATISTICAL COMPARISON REPORT (pEC50 Method"), std::string::npos);
    EXPECT_NE(text.find("Mean pEC50 = "), std::string::npos);

    // Under the fitted-target model the global fit's target has columns of its own.
    fs::remove_all(master);
    AnalysisSettings fitted;
    fitted.model = SignalModel::quadratic_fitted_target;
    const fs::path fitted_master = run(RunOptions{}, fitted);
    for (const Row& row : read_table(fitted_master / "Run_Summary.csv")) {
        SCOPED_TRACE(row.at("folder"));
        // Fatal, because a failed group has no final report for the next lines to read.
        ASSERT_EQ(row.at("status"), "ok");
        const std::string report = read(fitted_master / ("Analysis_" + row.at("folder")) / "Analysis_Final_Report.txt");
        EXPECT_NE(report.find(fmt::format("Fitted Target Concentration: {} \u00b1 {} nM",
                                          fixed(std::stod(row.at("global_fitted_target_nM")), 2),
                                          fixed(std::stod(row.at("global_fitted_target_se_nM")), 2))),
                  std::string::npos)
            << report;
        for (const char* empty : {"global_ec50_nM", "pec50_mean", "global_hill_n"}) EXPECT_EQ(row.at(empty), "") << empty;
    }
}

}  // namespace
}  // namespace mst
