/*
 * Checks the analysis of one group of replicate files from the single steps up to the finished
 * output. The first tests call normalisation and the global fit on hand-made numbers; the later
 * ones write small replicate files into a temporary input folder, run the group, and compare the
 * returned record with the task log, audit trail, statement and report. Entry order ties these
 * together: the n-th file passed in is the n-th replicate record and the n-th log line. Most group
 * tests switch figures off; those that count plot lines or stop at the residual tests keep the
 * default settings.
 */
#include "group/group_analysis.hpp"
#include "group/group_figures.hpp"
#include "group/group_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <cmath>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "fit/curve_fit.hpp"
#include "fit/profile_search.hpp"
#include "group/group_record.hpp"
#include "group/group_reports.hpp"
#include "group/result_quality.hpp"
#include "group/group_test_support.hpp"
#include "text/number_text.hpp"

namespace mst {
namespace {

// The group analysed and written, reduced to its replicate Kd values (M),
// or nothing when the group failed.
std::optional<std::vector<double>> analyze_single_group(const std::vector<std::string>& files,
                                                        const std::string& output_dir,
                                                        const std::optional<std::string>& name,
                                                        const GroupSettings& settings,
                                                        const std::string& command_line) {
    // Nothing is caught here, so an exception from the analysis passes straight to the test. The
    // test of the unwritable task log depends on that, because an empty optional would look the
    // same as a group that merely failed.
    GroupRecord record = analyze_and_write_group(files, output_dir, name, settings, command_line);
    if (!record.ok) return std::nullopt;
    // The returned expression is a member of a local and not the local itself, so the language
    // would copy the vector without std::move.
    return std::move(record.replicate_kds);
}


// The program's default target concentration (20 nM).
constexpr double kTarget = 2e-08;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::log_messages;
using testing::read_bytes;
using testing::TempDir;

// Initialised at program start, before any test runs. The group tests rely on its shape: a header
// line followed by 16 data rows at distinct concentrations, which give a successful fit both in
// full and, for the row-count cases, when cut down to the first four or six rows.
const fs::path kGoodReplicate =
    testing::test_data_dir() / "standard/input/MST_data_P1_L1_pH7/Replicate_1.csv";

TEST(NormalizeReplicate, MapsUnboundToZeroAndBoundToOneEitherWay) {
    const std::vector<double> x{1e-9, 1e-8, 1e-7, 1e-6};
    const std::vector<double> rising{800.0, 850.0, 900.0, 700.0};
    const std::vector<bool> mask{true, true, false, true};
    auto p = normalize_replicate(x, rising, mask, 800.0, 900.0);
    EXPECT_THAT(p.Conc, ElementsAre(1e-9, 1e-8, 1e-6));
    EXPECT_THAT(p.FractionBound, ElementsAre(0.0, 0.5, -1.0));
    // A falling signal (bound below unbound) normalises the same way.
    const std::vector<double> falling{900.0, 850.0, 800.0, 800.0};
    // Here the divisor is negative: (850 - 900) / (800 - 900) = 0.5. Taking the absolute
    // difference as divisor would turn this into -0.5.
    p = normalize_replicate(x, falling, {true, true, true, true}, 900.0, 800.0);
    EXPECT_THAT(p.FractionBound, ElementsAre(0.0, 0.5, 1.0, 1.0));
}

// The means are the model's own values, so the fit has an exact answer to return to: r2 must be 1
// and the Kd must agree to one part in 100,000. Only Conc and Mean are filled, which shows that
// the fit does not need the spread columns.
TEST(FitGlobalModel, RecoversKdOfNoiselessMeans) {
    StatsTable t;
    // Doubling from 1 nM while below 200 uM gives 18 concentrations, the last about 131 uM, so the
    // Kd of 300 nM lies well inside the range.
    for (double c = 1e-9; c < 2e-4; c *= 2) t.Conc.push_back(c);
    t.Mean = global_binding_model(t.Conc, 3.0e-7, kTarget);
    const GlobalFitResult fit = fit_global_model(t, 2e-08);
    EXPECT_NEAR(fit.glob_kd, 3.0e-7, 3.0e-7 * 1e-5);
    EXPECT_NEAR(fit.r2, 1.0, 1e-9);
    EXPECT_EQ(fit.y_pred.size(), t.size());
    // The interval is symmetric on the linear Kd scale and is not cut off at zero, so a large
    // error may give a negative lower limit.
    EXPECT_DOUBLE_EQ(fit.ci_95_lower, fit.glob_kd - 1.96 * fit.kd_error);
    EXPECT_DOUBLE_EQ(fit.ci_95_upper, fit.glob_kd + 1.96 * fit.kd_error);
}

// Noisy means near Kd = target whose fit from 20 nM runs into the default cap
// of 100 evaluations (found by a search over simulated tables).
StatsTable capped_table() {
    // Sixteen concentrations, each twice the one before, from about 0.52 nM to 17 uM. The digits
    // are written out in full because the path of the fitter depends on them: rounding a value may
    // let the default fit converge, and the test that uses this table would then no longer reach
    // the cap.
    StatsTable t;
    t.Conc = {5.1880952009927824e-10, 1.0376190401985565e-09, 2.075238080397113e-09, 4.1504761607942259e-09,
              8.3009523215884518e-09, 1.6601904643176904e-08, 3.3203809286353807e-08, 6.6407618572707615e-08,
              1.3281523714541523e-07, 2.6563047429083046e-07, 5.3126094858166092e-07, 1.0625218971633218e-06,
              2.1250437943266437e-06, 4.2500875886532873e-06, 8.5001751773065747e-06, 1.7000350354613149e-05};
    t.Mean = {-0.077033342936561722, -0.3386998717548913, 0.02067424604971627, -0.29152888216537898,
              0.11362480961809483,   0.26457053401405556, 0.52982334299232481, 0.47014860123662938,
              1.1513169277742894,    0.68239967540890256, 1.2836888358789194, 0.97534660614476865,
              1.0089682081480713,    0.54151684314386728, 1.4001530506198252, 0.68972294893750963};
    // One value per concentration, hence N of 1 and no spread. The columns are given the same
    // length as Conc so that the table is consistent.
    t.Std.assign(t.Conc.size(), 0.0);
    t.N.assign(t.Conc.size(), 1);
    t.SEM.assign(t.Conc.size(), 0.0);
    return t;
}

// An unweighted sum over the means, computed apart from the fitter, so that the test can judge a
// fitted Kd without trusting the numbers the fitter reports about itself.
double sum_of_squares(const StatsTable& t, double kd) {
    const std::vector<double> f = global_binding_model(t.Conc, kd, kTarget);
    double s = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) s += (t.Mean[i] - f[i]) * (t.Mean[i] - f[i]);
    return s;
}

// The same table is fitted twice. The default call must throw at its cap and not hand back an
// unfinished Kd; with global_minimum the call must return a finished fit and say in restart_reason
// why it went on.
TEST(FitGlobalModel, TheDefaultFitFailsAtItsCapAndTheSearchContinuesIt) {
    const StatsTable t = capped_table();
    try {
        fit_global_model(t, kTarget);
        // ADD_FAILURE records the failure without leaving the test, so the second fit below is
        // still checked. The try block is used in place of EXPECT_THROW because the message is
        // compared too.
        ADD_FAILURE() << "the fit from 20 nM was expected to reach its cap";
    } catch (const FitCapReached& e) {
        EXPECT_STREQ(e.what(), "the evaluation cap of 100 model evaluations was reached before the fit converged");
    }
    const GlobalFitResult fit = fit_global_model(t, kTarget, GlobalFitSearch::global_minimum);
    EXPECT_THAT(fit.restart_reason, HasSubstr("evaluation cap of 100"));
    // Compared as a ratio because a Kd in M is tiny: an absolute tolerance of 1e-4 on values far
    // below 1e-4 would accept nearly anything.
    EXPECT_NEAR(fit.glob_kd / best_fraction_kd(t.Conc, t.Mean, kTarget, 1e-12, 1.0), 1.0, 1e-4);
    // The Kd must beat its neighbours at 1 % and 10 % on both sides. This shows a minimum in the
    // sum of squares itself, while the ratio above ties it to a separate search.
    for (double factor : {0.9, 0.99, 1.01, 1.1}) {
        EXPECT_LT(sum_of_squares(t, fit.glob_kd), sum_of_squares(t, fit.glob_kd * factor)) << factor;
    }
    // The error estimate has to come from the continued fit, since the first one ended without a
    // result.
    EXPECT_TRUE(std::isfinite(fit.kd_error));
}

// The doubles are compared for exact equality on purpose: when the usual fit already sits at the
// minimum, the search must return that fit's numbers unchanged and not a slightly refined copy. An
// empty restart_reason is how a caller tells this case from a restarted fit.
TEST(FitGlobalModel, TheSearchKeepsAFitThatFoundTheMinimum) {
    StatsTable t;
    for (double c = 1e-9; c < 2e-4; c *= 2) t.Conc.push_back(c);
    t.Mean = global_binding_model(t.Conc, 3.0e-7, kTarget);
    const GlobalFitResult usual = fit_global_model(t, kTarget);
    const GlobalFitResult searched = fit_global_model(t, kTarget, GlobalFitSearch::global_minimum);
    EXPECT_EQ(searched.glob_kd, usual.glob_kd);
    EXPECT_EQ(searched.kd_error, usual.kd_error);
    EXPECT_EQ(searched.restart_reason, "");
}

// The record is built by hand with just the fields the message depends on. Advice is appended
// after the stored failure, so the original wording stays at the front, and it depends on
// global_fit_capped and not on the text.
TEST(FailureForReader, NamesTheCapAndTheOptionThatAvoidsIt) {
    GroupRecord capped;
    capped.failure = "Global Fitting Failed: the evaluation cap of 100 model evaluations was reached before the fit "
                     "converged";
    capped.global_fit_capped = true;
    EXPECT_THAT(failure_for_reader(capped), StartsWith(capped.failure));
    EXPECT_THAT(failure_for_reader(capped), HasSubstr("--outlier-rule studentized"));
    // The model comparison prefers another model: the failure names it.
    capped.model_choice.preferred = SignalModel::hill;
    // The hint about the model is added to the one about the outlier rule and does not replace it.
    // Model is still at its default here, which the next step changes to show that the hint
    // depends on it.
    EXPECT_THAT(failure_for_reader(capped), HasSubstr("try --model hill"));
    EXPECT_THAT(failure_for_reader(capped), HasSubstr("--outlier-rule studentized"));
    capped.model = SignalModel::hill;  // not the default model's cap
    EXPECT_THAT(failure_for_reader(capped), Not(HasSubstr("try --model")));
    // This record has no cap flag, so the text must come back unchanged, with no advice added.
    GroupRecord other;
    other.failure = "Error: No valid data sets found after processing.";
    EXPECT_EQ(failure_for_reader(other), other.failure);
}

// A titration that starts at 4 x Kd (1 uM): every replicate's Kd is flagged
// as below the range, whichever rule fitted it.
TEST(AnalyzeGroup, ATitrationStartingAboveKdIsFlaggedBelowTheRange) {
    // The files are written once and then analysed under each rule into a fresh output folder, so
    // a difference between the rules cannot come from the data.
    TempDir in;
    std::vector<std::string> files;
    const double kd = 1e-6;
    for (int r = 0; r < 3; ++r) {
        std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
        // Rows run from the highest concentration down: 4 uM x 2^15, about 0.13 M, to 4 uM. Even
        // at the lowest one the bound fraction is about 4 / (4 + 1) = 0.8, so the data show just
        // the top fifth of the curve and the fitted Kd has to lie below the range measured.
        for (int i = 15; i >= 0; --i) {
            const double x = 4.0 * kd * std::pow(2.0, i);
            // A sine is used in place of random numbers so that each run sees the same data. The
            // phase r makes the three files differ, and the scatter of at most 0.3 is small
            // against the amplitude of 25.
            const double wobble = 0.3 * std::sin(1.7 * i + r);  // a fixed, noise-like scatter
            const double y = 800.0 + 25.0 * binding_fraction(x, kd, kTarget) + wobble;
            // Seventeen significant digits are enough for the text to read back as the same
            // double.
            text += fmt::format("{:.17g};{:.17g}\n", x, y);
        }
        files.push_back(in.write(fmt::format("rep_{}.csv", r + 1), text).string());
    }
    for (OutlierRule rule : {OutlierRule::penalty, OutlierRule::none, OutlierRule::studentized}) {
        TempDir out;
        GroupSettings settings;
        settings.analysis.outlier_rule = rule;
        settings.output.draw_figures = false;
        const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
        const GroupQuality quality = assess_group(record, settings.analysis.target_conc, QualityThresholds{});
        // The size is asserted before the loop because the loop indexes both the flags and the
        // replicates by r.
        ASSERT_EQ(quality.replicate_flags.size(), 3u);
        for (std::size_t r = 0; r < 3; ++r) {
            ASSERT_EQ(record.replicates[r].status, ReplicateStatus::ok) << outlier_rule_name(rule);
            EXPECT_THAT(flag_codes_text(quality.replicate_flags[r]), HasSubstr("KD_BELOW_RANGE"))
                << outlier_rule_name(rule) << " replicate " << r;
        }
    }
}

// A folder of copies of one good replicate, some replaced by broken files.
std::vector<std::string> make_group(const TempDir& dir, int n, const std::vector<int>& broken) {
    // Files are named rep_1.csv to rep_n.csv and listed by number, so rep_10 follows rep_9 and not
    // rep_1; file i is therefore replicate and log index i - 1. A broken file holds the header
    // alone, which fails while it is read. Call it once per folder, since copy_file throws when
    // the target already exists.
    std::vector<std::string> files;
    for (int i = 1; i <= n; ++i) {
        const fs::path p = dir.file("rep_" + std::to_string(i) + ".csv");
        if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
            dir.write(p.filename().string(), "Ligand Concentration [M];Fnorm [\u2030]\n");
        } else {
            fs::copy_file(kGoodReplicate, p);
        }
        files.push_back(p.string());
    }
    return files;
}

// Sixteen files are listed and entry 3 is broken, so 15 are read and 14 give a Kd. A failed file
// still uses up its place: if the 16th were read to make up for it, the result would have 15
// values.
TEST(AnalyzeSingleGroup, ReadsOnlyTheFirstFifteenEntries) {
    TempDir in;
    TempDir out;
    // The third entry fails; the 16th must still not be read.
    const auto files = make_group(in, 16, {3});
    const auto result = analyze_single_group(files, out.str(), std::nullopt, GroupSettings{}, "");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 14u);

    const auto log = log_messages(out.path());
    ASSERT_GE(log.size(), 15u);
    EXPECT_THAT(log[2], HasSubstr("Failed rep_3.csv: "));
    EXPECT_THAT(log[14], HasSubstr("Processed rep_15.csv: Kd = "));
    for (const auto& line : log) EXPECT_THAT(line, ::testing::Not(HasSubstr("rep_16")));
    EXPECT_THAT(log.back(), HasSubstr("(logged only, not displayed in plots)"));

    const std::string statement = read_bytes(out.file(DATA_AVAILABILITY_FILE));
    EXPECT_THAT(statement, HasSubstr("\n3. rep_3.csv\n"));
    // Only the files read are listed; the statement says how many were left out.
    EXPECT_THAT(statement, HasSubstr("\n15. rep_15.csv\n(1 further file of this group was not read: "
                                     "at most 15 files are read per group)\n\nProcessed Data:"));
    EXPECT_THAT(statement, ::testing::Not(HasSubstr("rep_16")));
    EXPECT_THAT(read_bytes(out.file(FINAL_REPORT_FILE)), HasSubstr("Number of Replicates: 14\n"));
}

// One row more than the limit of 384. All rows share one concentration, which is also a reason to
// fail, so the expected message shows that the number of rows is checked first.
TEST(AnalyzeSingleGroup, AReplicateWithMoreRowsThanTheLimitFailsWithoutBeingSearched) {
    TempDir in;
    TempDir out;
    std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
    for (int i = 0; i < 385; ++i) text += "1e-9;800\n";
    in.write("long.csv", text);
    const auto files = make_group(in, 2, {});
    const auto result = analyze_single_group({files[0], in.file("long.csv").string(), files[1]}, out.str(),
                                             std::nullopt, GroupSettings{}, "");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), 2u);
    const auto log = log_messages(out.path());
    EXPECT_EQ(log[1], "Failed long.csv: 385 usable rows, above the limit of 384 points per replicate (--max-points)");
}

// A file far beyond the row limit is refused as soon as the limit is passed.
TEST(AnalyzeSingleGroup, AReplicateFarBeyondTheRowLimitIsRefusedWhereReadingStopped) {
    TempDir in;
    TempDir out;
    std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
    for (int i = 0; i < 100'000; ++i) text += "1e-9;800\n";
    in.write("long.csv", text);
    const auto files = make_group(in, 2, {});
    // The lambda is called on the spot to pass settings that differ from the defaults in one
    // field, figures off.
    const GroupRecord record = analyze_and_write_group({files[0], in.file("long.csv").string(), files[1]}, out.str(),
                                             std::nullopt, [] { GroupSettings s; s.output.draw_figures = false; return s; }(), "");
    ASSERT_TRUE(record.ok);
    EXPECT_EQ(record.replicates[1].failure,
              "more than 384 usable rows (reading stopped at line 386), above the limit of 384 points per "
              "replicate (--max-points)");
    EXPECT_EQ(log_messages(out.path())[1], "Failed long.csv: " + record.replicates[1].failure);
}

// The first `rows` rows of the good replicate, in its columns.
std::string good_rows(int rows) {
    const auto lines = testing::lines_of(read_bytes(kGoodReplicate));
    std::string text;
    for (int i = 0; i <= rows; ++i) text += lines[static_cast<std::size_t>(i)] + "\n";
    return text;
}

// A replicate that cannot give a fit with an error estimate fails alone,
// saying why; the condition is fitted from the others. Each case is one bad
// file between two good ones.
TEST(AnalyzeGroup, ReplicatesTooSmallForTheirFitFailAlone) {
    // Text is the whole content of the bad file. Max_outliers is set for each case because under
    // the penalty rule it is part of the smallest number of rows accepted.
    struct Case {
        const char* name;
        std::string text;
        OutlierRule rule;
        int max_outliers;
        const char* failure;  // empty: the replicate is fitted
    };
    const std::string header = "Ligand Concentration [M];Fnorm [\u2030]\n";
    // Sixteen rows are enough for every rule, and the signals vary between 800 and 802, so neither
    // the row count nor a flat signal can be what fails the file; the single concentration has to
    // be.
    std::string one_conc = header;
    for (int i = 0; i < 16; ++i) one_conc += "1e-06;" + std::to_string(800 + i % 3) + "\n";
    const char* no_rows = "no data rows: no row below the header has both a concentration and an Fnorm value";
    // The smallest number of rows is 4, one more than the three fitted parameters so that an error
    // can be estimated. The penalty rule adds max_outliers, because its search may drop that many:
    // 4 + 2 = 6, 4 + 3 = 7, and 4 + 0 = 4 with the search off. The other two rules do not add it,
    // so their minimum stays 4 even where max_outliers is 2.
    const Case cases[] = {
        {"header_only", header, OutlierRule::penalty, 2, no_rows},
        {"no_values", header + "1e-06;NA\n;812\n", OutlierRule::penalty, 2, no_rows},
        {"one_row", good_rows(1), OutlierRule::penalty, 2,
         "1 usable row; at least 6 are needed (4 for the 3-parameter fit, plus up to 2 the outlier "
         "search may drop (--max-outliers))"},
        {"three_rows", good_rows(3), OutlierRule::penalty, 2,
         "3 usable rows; at least 6 are needed (4 for the 3-parameter fit, plus up to 2 the outlier "
         "search may drop (--max-outliers))"},
        {"five_rows", good_rows(5), OutlierRule::penalty, 2,
         "5 usable rows; at least 6 are needed (4 for the 3-parameter fit, plus up to 2 the outlier "
         "search may drop (--max-outliers))"},
        {"six_rows", good_rows(6), OutlierRule::penalty, 2, ""},
        {"six_rows_three_outliers", good_rows(6), OutlierRule::penalty, 3,
         "6 usable rows; at least 7 are needed (4 for the 3-parameter fit, plus up to 3 the outlier "
         "search may drop (--max-outliers))"},
        {"four_rows_no_search", good_rows(4), OutlierRule::penalty, 0, ""},
        {"two_rows_none", good_rows(2), OutlierRule::none, 2,
         "2 usable rows; at least 4 are needed (4 for the 3-parameter fit)"},
        {"three_rows_studentized", good_rows(3), OutlierRule::studentized, 2,
         "3 usable rows; at least 4 are needed (4 for the 3-parameter fit)"},
        {"one_concentration", one_conc, OutlierRule::penalty, 2,
         "only 1 distinct concentration (1e-06 M); at least 2 are needed for a binding curve"},
        {"one_concentration_none", one_conc, OutlierRule::none, 2,
         "only 1 distinct concentration (1e-06 M); at least 2 are needed for a binding curve"},
    };
    // The bad file is the second of three, so its outcome is found at index 1 of both the
    // replicates and the log. Fresh folders for each case keep the files and logs apart.
    for (const Case& c : cases) {
        TempDir in;
        TempDir out;
        const auto good = make_group(in, 2, {});
        const std::string name = std::string(c.name) + ".csv";
        in.write(name, c.text);
        GroupSettings settings;
        settings.output.draw_figures = false;
        settings.analysis.outlier_rule = c.rule;
        settings.analysis.max_outliers = c.max_outliers;
        const GroupRecord record =
            analyze_and_write_group({good[0], in.file(name).string(), good[1]}, out.str(), std::nullopt, settings, "");
        // The group succeeds in every case, because the two good files are enough for the global
        // fit.
        ASSERT_TRUE(record.ok) << c.name;
        const ReplicateRecord& r = record.replicates[1];
        const auto log = log_messages(out.path());
        if (std::string_view(c.failure).empty()) {
            EXPECT_EQ(r.status, ReplicateStatus::ok) << c.name << ": " << r.failure;
            EXPECT_EQ(record.replicate_kds.size(), 3u) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, ReplicateStatus::failed) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
        EXPECT_EQ(log[1], "Failed " + name + ": " + c.failure) << c.name;
        EXPECT_EQ(record.replicate_kds.size(), 2u) << c.name;
        // A failed replicate keeps NaN as its Kd, so it cannot be mistaken for a measured value,
        // and replicate_kds leaves it out.
        EXPECT_TRUE(std::isnan(r.kd)) << c.name;
    }
}

// A dead capillary (one signal level at every concentration) fails alone,
// and the condition is fitted from the other replicates.
TEST(AnalyzeGroup, AFlatReplicateFailsAloneAndTheOthersAreFitted) {
    // The loop halves from 10 uM while above 0.3 nM, which gives 16 distinct concentrations (the
    // last is about 0.305 nM). The file therefore passes the checks on rows and concentrations,
    // and the failure must come from the fit. Normalising divides by the difference between the
    // bound and unbound levels, which a flat signal does not have.
    TempDir in;
    TempDir out;
    const auto good = make_group(in, 2, {});
    std::string flat = "Ligand Concentration [M];Fnorm [\u2030]\n";
    for (double c = 1e-5; c > 3e-10; c /= 2) flat += fmt::format("{};812.5\n", c);
    in.write("flat.csv", flat);
    GroupSettings settings;
    settings.output.draw_figures = false;
    const GroupRecord record =
        analyze_and_write_group({good[0], in.file("flat.csv").string(), good[1]}, out.str(), std::nullopt, settings, "");
    ASSERT_TRUE(record.ok) << record.failure;
    EXPECT_EQ(record.replicates[1].status, ReplicateStatus::failed);
    EXPECT_EQ(log_messages(out.path())[1],
              "Failed flat.csv: flat signal: the fit found no binding amplitude, points cannot be normalised");
    EXPECT_EQ(record.replicate_kds.size(), 2u);
    // Merged points are those of the two good files alone, so no point of the flat replicate
    // reached the global fit.
    EXPECT_EQ(record.merged_points, record.replicates[0].points_used + record.replicates[2].points_used);
}

// An outlier search beyond its limit of subset fits is refused before it
// starts; the other rules fit the same file.
TEST(AnalyzeGroup, AnOutlierSearchAboveItsLimitIsRefusedBeforeItStarts) {
    // The number of subsets is that of dropping 0, 1, 2 or 3 of 128 points: 1 + 128 + 8128 +
    // 341376 = 349633. The good replicate passes under the same settings, as its 16 points give 1
    // + 16 + 120 + 560 = 697 subsets.
    TempDir in;
    TempDir out;
    const auto good = make_group(in, 1, {});
    std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
    for (int i = 0; i < 128; ++i) {
        const double c = 1e-5 * std::pow(0.9, i);
        text += fmt::format("{};{}\n", c, 800.0 + 20.0 * c / (c + 1e-7) + 0.1 * (i % 5));
    }
    in.write("long.csv", text);
    GroupSettings settings;
    settings.output.draw_figures = false;
    settings.analysis.max_outliers = 3;
    GroupRecord record = analyze_and_write_group({good[0], in.file("long.csv").string()}, out.str(), std::nullopt, settings, "");
    ASSERT_TRUE(record.ok);
    EXPECT_EQ(record.replicates[1].failure,
              "the outlier search would fit 349633 subsets of 128 points (--max-outliers 3), above the limit of "
              "100000; lower --max-outliers, use --outlier-rule studentized, or add --force-search to run it");
    // The studentized rule removes one point at a time and does not fit every subset, so the same
    // file with the same max_outliers stays clear of the limit.
    settings.analysis.outlier_rule = OutlierRule::studentized;
    TempDir out2;
    record = analyze_and_write_group({good[0], in.file("long.csv").string()}, out2.str(), std::nullopt, settings, "");
    EXPECT_EQ(record.replicates[1].status, ReplicateStatus::ok) << record.replicates[1].failure;
}

// The four-parameter models' fits take many times the work of a quadratic
// fit, growing with the points: their search's limit counts that work (a
// search the quadratic model runs in a second or two would take minutes).
TEST(AnalyzeGroup, AFourParameterSearchIsCountedByTheWorkOfItsFits) {
    // Dropping up to 2 of 200 points gives 1 + 200 + 19900 = 20101 subsets, far below the limit of
    // 100000 when counted as fits. Counted as work they come to 253273, about 12.6 for each fit,
    // which the message rounds to 13; multiplying the printed figures therefore does not give the
    // printed total.
    TempDir in;
    const auto good = make_group(in, 1, {});
    std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
    for (int i = 0; i < 200; ++i) {
        const double c = 1e-5 * std::pow(0.94, i);
        text += fmt::format("{};{}\n", c, 800.0 + 20.0 * c / (c + 1e-7) + 0.1 * (i % 5));
    }
    in.write("long.csv", text);
    // Both models must give the same figures, so the expected text differs in the model name
    // alone.
    for (const SignalModel model : {SignalModel::hill, SignalModel::quadratic_fitted_target}) {
        SCOPED_TRACE(signal_model_name(model));
        TempDir out;
        GroupSettings settings;
        settings.output.draw_figures = false;
        settings.analysis.model = model;
        const GroupRecord record =
            analyze_and_write_group({good[0], in.file("long.csv").string()}, out.str(), std::nullopt, settings, "");
        ASSERT_EQ(record.replicates.size(), 2u);
        EXPECT_EQ(record.replicates[1].failure,
                  fmt::format("the outlier search would fit 20101 subsets of 200 points (--max-outliers 2) with "
                              "--model {}, each fit about 13 times the work of a quadratic fit: 253273 quadratic "
                              "fits' work, above the limit of 100000; lower --max-outliers, use --outlier-rule "
                              "studentized, or add --force-search to run it",
                              signal_model_name(model)));
    }
}

// Sixteen files are listed: 15 are read, one of these fails and 14 are fitted. The 16th keeps an
// entry with status not_read, so the list of replicates accounts for every file passed in.
TEST(AnalyzeGroup, RecordCountsEveryListedFile) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 16, {3});
    GroupSettings settings;
    settings.output.draw_figures = false;
    const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
    ASSERT_TRUE(record.ok);
    EXPECT_EQ(record.failure, "");
    EXPECT_EQ(files_found(record), 16u);
    EXPECT_EQ(files_read(record), 15u);
    EXPECT_EQ(files_failed(record), 1u);
    EXPECT_EQ(files_fitted(record), 14u);
    ASSERT_EQ(record.replicates.size(), 16u);
    EXPECT_EQ(record.replicates[2].status, ReplicateStatus::failed);
    EXPECT_EQ(record.replicates[2].points_read, 0u);
    EXPECT_EQ(record.replicates[15].status, ReplicateStatus::not_read);
    EXPECT_EQ(record.replicates[15].file, "rep_16.csv");
    // The failure text is the one the log gives after the file name.
    const auto log = log_messages(out.path());
    // ReplicateRecord::failure holds the reason without the "Failed file: " prefix, which the log
    // line adds.
    EXPECT_EQ(log[2], "Failed rep_3.csv: " + record.replicates[2].failure);
    EXPECT_EQ(record.replicate_kds.size(), 14u);
    // Fourteen fitted files of 16 rows give 224 points; the failed file counts for none. Points
    // read include those later excluded, which is why the merged number is the difference of the
    // two.
    EXPECT_EQ(points_read(record), 14u * 16u);
    EXPECT_EQ(record.merged_points, points_read(record) - points_excluded(record));
    ASSERT_TRUE(record.global_fit && record.residual_stats);
    // Identical copies drop the same points: those concentrations are gone from the merge.
    EXPECT_EQ(record.concentrations, 16u - record.replicates[0].excluded_conc.size());
}

// Replicate by replicate, the record holds what the log and the audit trail say.
TEST(AnalyzeGroup, RecordAgreesWithTheLogAndTheAuditTrail) {
    // The files are passed in the order 1, 3, 2, so the test would notice if the record, the log
    // or the audit trail sorted them by name.
    TempDir in;
    TempDir out;
    const fs::path source = testing::test_data_dir() / "edge/input/MST_data_E09_Outliers_pH7";
    std::vector<std::string> files;
    for (const char* name : {"outlier_rep_1.csv", "outlier_rep_3.csv", "outlier_rep_2.csv"}) {
        fs::copy_file(source / name, in.file(name));
        files.push_back(in.file(name).string());
    }
    GroupSettings settings;
    settings.output.draw_figures = false;
    const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
    ASSERT_TRUE(record.ok);
    const auto log = log_messages(out.path());
    const auto audit = testing::lines_of(read_bytes(out.file(AUDIT_TRAIL_FILE)));
    for (std::size_t i = 0; i < record.replicates.size(); ++i) {
        const ReplicateRecord& r = record.replicates[i];
        EXPECT_EQ(r.status, ReplicateStatus::ok);
        // Kd is held in M and logged in nM with one decimal, hence the factor 1e9.
        EXPECT_EQ(log[i], "Processed " + r.file + ": Kd = " + fixed(r.kd * 1e9, 1) + " nM");
        std::vector<double> excluded;
        for (std::size_t line = 1; line < audit.size(); ++line) {
            // The comma after the file name makes the match end at the name, so a longer name with
            // the same beginning is not taken for this replicate.
            if (!audit[line].starts_with(r.file + ",") || audit[line].find(",Excluded,") == std::string::npos)
                continue;
            // The concentration is the second field; stod stops at the comma after it. The vectors
            // are then compared exactly, so the audit text must read back as the same double, and
            // in the same order as in the record.
            excluded.push_back(std::stod(audit[line].substr(r.file.size() + 1)));
        }
        EXPECT_EQ(r.excluded_conc, excluded) << r.file;
        EXPECT_EQ(r.points_read, 16u);
        EXPECT_EQ(r.points_used + r.excluded_conc.size(), 16u);
        EXPECT_EQ(r.used_residuals.size(), r.points_used);
        EXPECT_EQ(r.removed_residuals.size(), r.excluded_conc.size());
        EXPECT_GT(r.residual_rms, 0.0);
        EXPECT_GT(r.kd_se, 0.0);
        EXPECT_TRUE(std::isfinite(r.amplitude_se));
        EXPECT_FALSE(r.kd_at_bound);
        EXPECT_FALSE(r.fit_stop.empty());
        // Index i fits both lists because all three replicates were fitted. A failed one has an
        // entry in replicates but none in replicate_kds, which would shift the later values.
        EXPECT_EQ(record.replicate_kds[i], r.kd);
    }
}

// The analysis alone: no output folder, no file written anywhere, the whole
// account in the result (the log lines included); writing that result later
// gives the files of a group written as it is analysed.
TEST(AnalyzeGroup, ComputesWithoutAnOutputFolderAndWritesTheSameFilesLater) {
    TempDir in;
    const auto files = make_group(in, 4, {2});
    // Lists the input folder with its subfolders. The names are sorted because directory iteration
    // has no fixed order, and two listings of an unchanged folder must compare equal.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(in.path())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();
    GroupSettings settings;
    settings.output.draw_figures = false;
    const GroupResult result = analyze_group(files, settings.analysis);
    EXPECT_EQ(listing(), before);

    ASSERT_EQ(result.outcome, GroupOutcome::completed) << result.failure;
    ASSERT_EQ(result.replicates.size(), 4u);
    EXPECT_EQ(result.replicates[1].status, ReplicateStatus::failed);
    EXPECT_EQ(result.replicate_kds().size(), 3u);
    // One line for each file read, the failed one included. The lines are kept in the result, so
    // that write_group can put them in the log later.
    ASSERT_EQ(result.log.size(), 4u);
    EXPECT_THAT(result.log[0], HasSubstr("Processed rep_1.csv: Kd = "));
    EXPECT_THAT(result.log[1], HasSubstr("Failed rep_2.csv: "));
    EXPECT_TRUE(result.global_fit);
    EXPECT_TRUE(result.residual_stats);
    EXPECT_EQ(result.stats.size(), 14u);  // the fixture's distinct concentrations
    // The audit keeps excluded points as rows of their own, so each of the three fitted replicates
    // has all 16; the broken file adds none.
    EXPECT_EQ(result.audit.size(), 3u * 16u);

    // The group is written in two ways from the same inputs: by write_group from the finished
    // result, and by analyze_and_write_group in one call. The log messages and the four text files
    // must agree, the files byte for byte, so a change to one way that misses the other is noticed
    // here.
    TempDir later, at_once;
    FigureSink in_place;
    const GroupRecord written =
        write_group(result, group_figure_plans(result, later.str(), settings.output),
                    GroupOutput{later.str(), std::string("G"), "", false}, settings.output, in_place);
    const GroupRecord direct = analyze_and_write_group(files, at_once.str(), std::string("G"), settings, "");
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.replicate_kds, direct.replicate_kds);
    EXPECT_EQ(log_messages(later.path()), log_messages(at_once.path()));
    for (std::string_view name :
         {DATA_AVAILABILITY_FILE, AUDIT_TRAIL_FILE, MERGED_STATISTICS_FILE, FINAL_REPORT_FILE}) {
        EXPECT_EQ(read_bytes(later.file(name)), read_bytes(at_once.file(name))) << name;
    }
}

// Two ways to fail, at different stages: no replicate could be fitted, or the global fit ran and
// its residual tests could not. The fields filled in the record show how far the group got.
TEST(AnalyzeGroup, FailedGroupsKeepTheLineThatEndedThem) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 2, {1, 2});
    const GroupRecord none = analyze_and_write_group(files, out.str(), std::string("G"), GroupSettings{}, "");
    EXPECT_FALSE(none.ok);
    // For a group, failure is the entire last log line with its prefix, unlike the failure of a
    // replicate, which leaves the prefix out.
    EXPECT_EQ(none.failure, log_messages(out.path()).back());
    EXPECT_FALSE(none.global_fit);

    TempDir in2;
    TempDir out2;
    const fs::path source = testing::test_data_dir() / "edge/input/MST_data_E07_TwoConc_pH7";
    std::vector<std::string> two_conc;
    for (const char* name : {"rep_1.csv", "rep_2.csv", "rep_3.csv"}) {
        fs::copy_file(source / name, in2.file(name));
        two_conc.push_back(in2.file(name).string());
    }
    const GroupRecord global = analyze_and_write_group(two_conc, out2.str(), std::string("G"), GroupSettings{}, "");
    EXPECT_FALSE(global.ok);
    EXPECT_EQ(global.failure, "Global Fitting Failed: only 2 distinct concentrations: the residual tests of the global fit need at least 3");
    EXPECT_TRUE(global.global_fit);  // the fit ran; the normality test failed after it
    EXPECT_FALSE(global.residual_stats);
    EXPECT_EQ(global.concentrations, 2u);
}

// An infinite value in a replicate: the penalty search drops it as an
// outlier, as it drops any point no fit can use; the rules that keep every
// point fail the replicate naming the value and its line, as a negative
// concentration does.
TEST(AnalyzeGroup, AnInfiniteValueIsNamedWithItsLineUnlessTheOutlierSearchDropsIt) {
    const fs::path source = testing::test_data_dir() / "standard/input/MST_data_P1_L1_pH7/Replicate_1.csv";
    const std::string original = read_bytes(source);
    struct Case {
        const char* name;
        std::string from, to;  // the row changed (line 5 of the file)
        OutlierRule rule;
        std::string failure;  // empty: fitted, with that row excluded
    } cases[] = {
        {"signal, none", "4;817.550104;1.25e-06", "4;inf;1.25e-06", OutlierRule::none,
         "infinite signal inf in line 5: --outlier-rule none fits every point, so this row cannot be used (remove "
         "it; the penalty rule drops it as an outlier)"},
        {"concentration, studentized", "4;817.550104;1.25e-06", "4;817.550104;inf", OutlierRule::studentized,
         "infinite concentration inf in line 5: --outlier-rule studentized fits every point, so this row cannot "
         "be used (remove it; the penalty rule drops it as an outlier)"},
        {"negative signal, none", "4;817.550104;1.25e-06", "4;-inf;1.25e-06", OutlierRule::none,
         "infinite signal -inf in line 5: --outlier-rule none fits every point, so this row cannot be used (remove "
         "it; the penalty rule drops it as an outlier)"},
        {"signal, penalty", "4;817.550104;1.25e-06", "4;inf;1.25e-06", OutlierRule::penalty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in;
        std::string text = original;
        // Replace would throw on npos, so a fixture that no longer holds this row ends the test
        // here with a plain failure.
        ASSERT_NE(text.find(c.from), std::string::npos);
        text.replace(text.find(c.from), c.from.size(), c.to);
        const std::string file = in.write("rep.csv", text).string();
        GroupAnalysisSettings settings;
        settings.outlier_rule = c.rule;
        // The file is the only replicate, so a failure also leaves the group without data. The
        // result's log must still hold that single line: the closing "Error:" line is not among
        // the lines analyze_group returns, though it does appear in the task log of a written
        // group.
        const GroupResult result = analyze_group({file}, settings);
        ASSERT_EQ(result.replicates.size(), 1u);
        if (c.failure.empty()) {
            EXPECT_EQ(result.replicates[0].status, ReplicateStatus::ok) << result.replicates[0].failure;
        } else {
            EXPECT_EQ(result.replicates[0].status, ReplicateStatus::failed);
            EXPECT_EQ(result.replicates[0].failure, c.failure);
            EXPECT_THAT(result.log, ElementsAre("Failed rep.csv: " + c.failure));
        }
    }
}

TEST(AnalyzeSingleGroup, NoFittedReplicateReturnsNothing) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 2, {1, 2});
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G"), GroupSettings{}, "").has_value());
    const auto log = log_messages(out.path());
    // One line for each broken file, then the line that ends the group. The group stops before the
    // data statement is written.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "Error: No valid data sets found after processing.");
    EXPECT_FALSE(fs::exists(out.file(DATA_AVAILABILITY_FILE)));
}

TEST(AnalyzeSingleGroup, TwoConcentrationsFailAtTheNormalityTest) {
    TempDir in;
    TempDir out;
    const fs::path source = testing::test_data_dir() / "edge/input/MST_data_E07_TwoConc_pH7";
    std::vector<std::string> files;
    for (const char* name : {"rep_1.csv", "rep_2.csv", "rep_3.csv"}) {
        fs::copy_file(source / name, in.file(name));
        files.push_back(in.file(name).string());
    }
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G"), GroupSettings{}, "").has_value());
    const auto log = log_messages(out.path());
    // Three replicate lines and the failure. There are no "Saved Plot" lines, because the
    // superplots come after the residual tests.
    ASSERT_EQ(log.size(), 4u);
    // The residual figure comes first; the failure is the normality test's, in the user's terms.
    EXPECT_EQ(log[3], "Global Fitting Failed: only 2 distinct concentrations: the residual tests of the global fit need at least 3");
    // None of the text results may exist, so a folder without them can be told from that of a
    // completed group.
    for (std::string_view name :
         {DATA_AVAILABILITY_FILE, AUDIT_TRAIL_FILE, MERGED_STATISTICS_FILE, FINAL_REPORT_FILE}) {
        EXPECT_FALSE(fs::exists(out.file(name))) << name;
    }
}

TEST(AnalyzeSingleGroup, FailureWhileWritingTheReportEndsInTheGuard) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 2, {});
    // A folder with the name of the report makes opening that file for writing fail, while the
    // files written before it are not affected.
    fs::create_directory(out.file(FINAL_REPORT_FILE));  // in the report's way
    EXPECT_FALSE(analyze_single_group(files, out.str(), std::string("G"), GroupSettings{}, "").has_value());
    const auto log = log_messages(out.path());
    // Two replicates, the five themed superplots, then the failure.
    ASSERT_EQ(log.size(), 8u);
    // The plot lines follow the two replicate lines, so Red is at index 2 and Orange, the fifth
    // theme, at index 6. The figures must stay on in this test for the count of 2 + 5 + 1 = 8 to
    // hold.
    EXPECT_EQ(log[2], "Saved Plot: MST_Superplot_Red.png (Theme: Red)");
    EXPECT_EQ(log[6], "Saved Plot: MST_Superplot_Orange.png (Theme: Orange)");
    // The group yields nothing, and the line says what failed: the write, not the fit.
    EXPECT_EQ(log[7], "Global Fitting Failed: cannot write '" + out.file(FINAL_REPORT_FILE).string() +
                          "': Is a directory");
    // The files before the report stay.
    EXPECT_TRUE(fs::exists(out.file(DATA_AVAILABILITY_FILE)));
    EXPECT_TRUE(fs::exists(out.file(AUDIT_TRAIL_FILE)));
    EXPECT_TRUE(fs::exists(out.file(MERGED_STATISTICS_FILE)));
}

// Each outlier rule runs through the whole group analysis: the audit trail
// marks what the rule removed and the report names the rule.
TEST(AnalyzeSingleGroup, EveryOutlierRuleWritesTheAuditTrailAndNamesItself) {
    struct Case {
        OutlierRule rule;
        std::vector<std::string> excluded;  // "file@conc" of the excluded audit rows
        const char* report_line;
    };
    // The excluded entries are compared as text and in the order of the audit rows, so both the
    // number format and the file order 1, 3, 2 count. Replicate 3 has no entry, which is why
    // replicate 2 follows replicate 1 directly.
    const Case cases[] = {
        {OutlierRule::none, {}, "Outlier Detection: None (every point used)"},
        // The points that stand out by eye: 898.2 among 896-890 in replicate 1,
        // 908.5 among 913-914 and 903.1 among 895-898 in replicate 2;
        // replicate 3 is smooth and keeps every point.
        {OutlierRule::studentized,
         {"outlier_rep_1.csv@7.8125e-07", "outlier_rep_2.csv@6.25e-06", "outlier_rep_2.csv@1.220703125e-08"},
         "Outlier Detection: Externally studentized residuals, Bonferroni-corrected t test (alpha 0.05), "
         "one point at a time (max 2 points/replicate)"},
    };
    const fs::path source = testing::test_data_dir() / "edge/input/MST_data_E09_Outliers_pH7";
    for (const Case& c : cases) {
        TempDir in;
        TempDir out;
        std::vector<std::string> files;
        for (const char* name : {"outlier_rep_1.csv", "outlier_rep_3.csv", "outlier_rep_2.csv"}) {
            fs::copy_file(source / name, in.file(name));
            files.push_back(in.file(name).string());
        }
        GroupSettings settings;
        settings.analysis.outlier_rule = c.rule;
        settings.output.draw_figures = false;
        const auto kds = analyze_single_group(files, out.str(), std::string("G"), settings, "");
        ASSERT_TRUE(kds.has_value()) << outlier_rule_name(c.rule);
        EXPECT_EQ(kds->size(), 3u);
        std::vector<std::string> excluded;
        std::size_t rows = 0;
        for (const std::string& line : testing::lines_of(read_bytes(out.file(AUDIT_TRAIL_FILE)))) {
            ++rows;
            if (line.find(",Excluded,") == std::string::npos) continue;
            const auto first = line.find(',');
            const auto second = line.find(',', first + 1);
            excluded.push_back(line.substr(0, first) + "@" + line.substr(first + 1, second - first - 1));
        }
        // The header and 3 x 16 = 48 data rows: excluded points are marked and not left out, so
        // the count is the same under each rule.
        EXPECT_EQ(rows, 1u + 3u * 16u) << outlier_rule_name(c.rule);
        EXPECT_EQ(excluded, c.excluded) << outlier_rule_name(c.rule);
        // The line naming the rule must be the last one of the report; text added after it would
        // fail this check.
        EXPECT_EQ(testing::lines_of(read_bytes(out.file(FINAL_REPORT_FILE))).back(), c.report_line);
    }
}

TEST(AnalyzeSingleGroup, UnwritableTaskLogReachesTheCaller) {
    TempDir in;
    TempDir out;
    const auto files = make_group(in, 1, {});
    // The output folder does not exist, so the task log cannot be created. With no log to record
    // the failure in, the error is thrown to the caller, whereas a report that cannot be written
    // ends in a failed record and a log line.
    EXPECT_THROW(analyze_single_group(files, (out.path() / "missing").string(), std::nullopt, GroupSettings{}, ""),
                 std::runtime_error);
}

}  // namespace
}  // namespace mst
