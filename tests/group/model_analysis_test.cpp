// The analysis of a group under each signal model, on titrations simulated
// from known parameters: what it recovers, what it compares and how its
// files name the parameters.
#include "group/group_analysis.hpp"
#include "group/group_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fit/binding_model.hpp"
#include "fit/hill_model.hpp"
#include "group/group_test_support.hpp"
#include "group/result_quality.hpp"
#include "support/simulation.hpp"

namespace mst {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::TempDir;

using Fraction = std::function<double(double)>;

// Five replicates of 16 two-fold dilutions from `top`, each with its own
// baseline, an amplitude of 25 and normal noise of SD 0.4 (1.6 % of it).
std::vector<std::string> simulated_group(const TempDir& dir, const Fraction& fraction, double top,
                                         std::uint64_t seed) {
    testing::Noise noise(seed);
    std::vector<std::string> files;
    for (int r = 0; r < 5; ++r) {
        const double baseline = 800.0 + 10.0 * noise.next();
        std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
        for (double x : testing::dilutions(top)) text += fmt::format("{:.17g};{:.17g}\n", x, baseline + 25.0 * fraction(x) + 0.4 * noise.next());
        files.push_back(dir.write(fmt::format("rep_{}.csv", r + 1), text).string());
    }
    return files;
}

double quadratic_fraction(double x, double kd, double target) {
    const double a = x + target + kd;
    return (a - std::sqrt(a * a - 4.0 * x * target)) / (2.0 * target);
}

double hill_value(double x, double ec50, double n) { return 1.0 / (1.0 + std::pow(ec50 / x, n)); }

double geometric_mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += std::log(v);
    return std::exp(sum / static_cast<double>(values.size()));
}

struct ModelCase {
    const char* name;
    Fraction fraction;
    double top;
    SignalModel made_by;  // what the default run's comparison should prefer
    SignalModel fitted;   // the model the analysis then uses
    double first, second;  // true Kd or EC50 (M), and T (M) or n
    double first_tolerance, second_tolerance;  // relative
};

TEST(AnalyzeGroupModels, RecoverTheParametersThatMadeTheDataAndPreferTheirModel) {
    constexpr double stated = 40e-9;
    const ModelCase cases[] = {
        {"Hill n = 2", [](double x) { return hill_value(x, 100e-9, 2.0); }, 10e-6, SignalModel::hill, SignalModel::hill,
         100e-9, 2.0, 0.15, 0.15},
        {"Hill n = 1", [](double x) { return hill_value(x, 100e-9, 1.0); }, 10e-6, SignalModel::quadratic,
         SignalModel::hill, 100e-9, 1.0, 0.15, 0.15},
        // Half the stated target is active, Kd below it.
        {"50 % active target", [](double x) { return quadratic_fraction(x, 3e-9, 20e-9); }, 1e-6,
         SignalModel::quadratic_fitted_target, SignalModel::quadratic_fitted_target, 3e-9, 20e-9, 0.35, 0.20},
        {"1:1 at the stated target", [](double x) { return quadratic_fraction(x, 50e-9, stated); }, 10e-6,
         SignalModel::quadratic, SignalModel::quadratic_fitted_target, 50e-9, stated, 0.35, 1.0},
    };
    std::uint64_t seed = 11;
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<std::string> files = simulated_group(dir, c.fraction, c.top, ++seed);
        GroupAnalysisSettings settings;
        settings.target_conc = stated;
        const GroupResult by_default = analyze_group(files, settings);
        ASSERT_EQ(by_default.outcome, GroupOutcome::completed);
        ASSERT_TRUE(by_default.model_choice.preferred.has_value());
        EXPECT_EQ(signal_model_name(*by_default.model_choice.preferred), signal_model_name(c.made_by));

        settings.model = c.fitted;
        const GroupResult result = analyze_group(files, settings);
        ASSERT_EQ(result.outcome, GroupOutcome::completed);
        const GlobalFitResult& fit = *result.global_fit;
        EXPECT_EQ(fit.model, c.fitted);
        EXPECT_NEAR(fit.glob_kd / c.first, 1.0, c.first_tolerance);
        EXPECT_NEAR(fit.second / c.second, 1.0, c.second_tolerance);
        std::vector<double> firsts, seconds;
        for (const IndividualResult& r : result.fitted) {
            firsts.push_back(r.kd);
            seconds.push_back(r.second);
        }
        ASSERT_EQ(firsts.size(), 5u);
        EXPECT_NEAR(geometric_mean(firsts) / c.first, 1.0, c.first_tolerance);
        EXPECT_NEAR(geometric_mean(seconds) / c.second, 1.0, c.second_tolerance);
        // Every model was compared on every replicate's kept points.
        for (double sum : result.aicc_sums) EXPECT_TRUE(std::isfinite(sum));
    }
}

TEST(AnalyzeGroupModels, UnderHillTheFilesCallTheParameterEc50AndGiveTheSlope) {
    TempDir in, out;
    const std::vector<std::string> files =
        simulated_group(in, [](double x) { return hill_value(x, 100e-9, 2.0); }, 10e-6, 5);
    GroupSettings settings;
    settings.analysis.model = SignalModel::hill;
    settings.output.draw_figures = false;
    settings.output.color_themes = {settings.output.color_themes.front()};
    const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
    ASSERT_TRUE(record.ok) << record.failure;
    EXPECT_EQ(record.model, SignalModel::hill);

    const std::string report = read_bytes(out.path() / "Analysis_Final_Report.txt");
    EXPECT_THAT(report, HasSubstr("Model: Hill equation"));
    EXPECT_THAT(report, HasSubstr("Global EC50: "));
    EXPECT_THAT(report, HasSubstr("Hill Slope n: "));
    EXPECT_THAT(report, HasSubstr("rep_1.csv: EC50 "));
    EXPECT_THAT(report, Not(HasSubstr("Kd")));
    const std::string audit = read_bytes(out.path() / "DATA_SELECTION_AUDIT_TRAIL.csv");
    EXPECT_THAT(audit, HasSubstr("Replicate_EC50_nM"));
    const std::string caption =
        read_bytes(out.path() / fmt::format("Figure_Caption_{}.txt", settings.output.color_themes.front().name));
    EXPECT_THAT(caption, HasSubstr("EC50 = "));
    EXPECT_THAT(caption, HasSubstr("Hill slope n = "));
    EXPECT_THAT(caption, Not(HasSubstr("Kd")));
    const std::string log = read_bytes(out.path() / "Execution_Task_Log.txt");
    EXPECT_THAT(log, HasSubstr("Processed rep_1.csv: EC50 = "));
    EXPECT_THAT(log, HasSubstr("Global EC50: "));

    const GroupQuality quality = assess_group(record, settings.analysis.target_conc, QualityThresholds{});
    EXPECT_THAT(flag_codes_text(quality.flags), HasSubstr("HILL_SLOPE_NOT_ONE"));
    EXPECT_NEAR(quality.model.hill_n.mean, 2.0, 0.3);
    EXPECT_LT(quality.model.hill_n.low, quality.model.hill_n.mean);
}

TEST(AnalyzeGroupModels, TheDefaultModelFlagsTheModelThatFitsClearlyBetter) {
    // Half the stated target active: the stated-target fit runs to its Kd bound.
    TempDir in;
    const std::vector<std::string> files =
        simulated_group(in, [](double x) { return quadratic_fraction(x, 3e-9, 20e-9); }, 1e-6, 9);
    TempDir out;
    GroupSettings settings;
    settings.analysis.target_conc = 40e-9;
    settings.output.draw_figures = false;
    const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
    const GroupQuality quality = assess_group(record, settings.analysis.target_conc, QualityThresholds{});
    EXPECT_THAT(flag_codes_text(quality.flags), HasSubstr("OTHER_MODEL_FITS_BETTER"));
    // Either model with the target free or the curve's shape free beats it.
    ASSERT_TRUE(quality.model.better_model.has_value());
    EXPECT_NE(*quality.model.better_model, SignalModel::quadratic);
}

// The comparison describes the files, not the model chosen: on 1:1 data at
// the stated target with an outlier, every model's run compares the same
// points, gives the same AICc and the same verdict; under the fitted-target
// model the cheaper 1:1 model is a note, not a better fit.
TEST(AnalyzeGroupModels, TheComparisonIsTheSameUnderEveryModel) {
    constexpr double stated = 20e-9;
    TempDir dir;
    std::vector<std::string> files =
        simulated_group(dir, [](double x) { return quadratic_fraction(x, 60e-9, stated); }, 10e-6, 21);
    {
        // An outlier of 10 noise SDs in the second replicate, on the rise.
        std::string text = read_bytes(files[1]);
        const std::size_t line = text.find('\n', text.find("\n") + 1 + 9 * 10) ;
        ASSERT_NE(line, std::string::npos);
        std::vector<std::string> rows;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            rows.push_back(text.substr(from, at - from));
        const std::size_t semi = rows[9].find(';');
        const double value = std::stod(rows[9].substr(semi + 1)) + 4.0;
        rows[9] = rows[9].substr(0, semi + 1) + fmt::format("{:.17g}", value);
        text.clear();
        for (const std::string& row : rows) text += row + "\n";
        files[1] = dir.write("rep_2.csv", text).string();
    }
    std::vector<GroupResult> results;
    for (SignalModel model : {SignalModel::quadratic, SignalModel::quadratic_fitted_target, SignalModel::hill}) {
        GroupAnalysisSettings settings;
        settings.target_conc = stated;
        settings.model = model;
        results.push_back(analyze_group(files, settings));
        ASSERT_EQ(results.back().outcome, GroupOutcome::completed) << signal_model_name(model);
    }
    for (const GroupResult& r : results) {
        SCOPED_TRACE(signal_model_name(r.settings.model));
        ASSERT_TRUE(r.model_choice.preferred.has_value());
        EXPECT_EQ(*r.model_choice.preferred, SignalModel::quadratic);
        for (std::size_t m = 0; m < SIGNAL_MODEL_COUNT; ++m) EXPECT_EQ(r.aicc_sums[m], results[0].aicc_sums[m]);
        for (std::size_t f = 0; f < r.replicates.size(); ++f)
            EXPECT_EQ(r.replicates[f].comparison_points, results[0].replicates[f].comparison_points);
    }
    EXPECT_EQ(results[0].replicates[1].comparison_points, 15u);  // the outlier left the comparison
    GroupRecord record;
    record.ok = true;
    record.model = SignalModel::quadratic_fitted_target;
    record.replicates = results[1].replicates;
    record.model_choice = results[1].model_choice;
    record.global_fit = results[1].global_fit;
    const std::string flags = flag_codes_text(assess_group(record, stated, QualityThresholds{}).flags);
    EXPECT_THAT(flags, HasSubstr("SIMPLER_MODEL_SUFFICES"));
    EXPECT_THAT(flags, Not(HasSubstr("OTHER_MODEL_FITS_BETTER")));
}

// A curve steeper than the slope's bound: every slope ends at 10, flagged,
// and the report gives no error for a slope that is not determined.
TEST(AnalyzeGroupModels, ASlopeAtItsBoundIsFlaggedAndNotGivenAnError) {
    TempDir in, out;
    const std::vector<std::string> files =
        simulated_group(in, [](double x) { return hill_value(x, 100e-9, 15.0); }, 10e-6, 7);
    GroupSettings settings;
    settings.analysis.model = SignalModel::hill;
    settings.output.draw_figures = false;
    settings.output.color_themes = {settings.output.color_themes.front()};
    const GroupRecord record = analyze_and_write_group(files, out.str(), std::string("G"), settings, "");
    ASSERT_TRUE(record.ok) << record.failure;
    const GroupQuality quality = assess_group(record, settings.analysis.target_conc, QualityThresholds{});
    EXPECT_THAT(flag_codes_text(quality.flags), HasSubstr("HILL_SLOPE_AT_BOUND"));
    EXPECT_GE(quality.model.hill_n_at_bound, 1u);
    const std::string report = read_bytes(out.path() / "Analysis_Final_Report.txt");
    EXPECT_THAT(report, HasSubstr("Hill Slope n: 10.000 (at the bound of its fit, 0.2 to 10: not determined)"));
    EXPECT_THAT(report, HasSubstr("n 10.00 (at the bound)"));
}

// A replicate the four-parameter fits cannot determine fails alone under
// those models, saying why, instead of giving a Kd or EC50 with a standard
// error that means nothing; the default model fits it as before (two
// concentrations flag NO_SIGNAL there). Too few rows: six are enough for the
// 3-parameter fit with two points dropped, one short of the 4-parameter
// fits. Too few concentrations: sixteen rows at two or three of them.
TEST(AnalyzeGroupModels, AReplicateTheFourParameterFitsCannotDetermineFailsAloneSayingWhy) {
    struct Case {
        const char* name;
        std::vector<double> levels;  // the file's concentrations, in turn over its rows
        int rows;
        const char* failure;  // under either four-parameter model ({} is the model)
    };
    const std::vector<Case> cases{
        {"six rows", {1e-6, 5e-7, 2.5e-7, 1.25e-7, 6e-8, 3e-8}, 6,
         "6 usable rows; at least 7 are needed (5 for the 4-parameter fit, plus up to 2 the outlier search may "
         "drop (--max-outliers))"},
        {"two concentrations", {1e-8, 1e-6}, 16,
         "only 2 distinct concentrations (1e-08 M to 1e-06 M); --model {} needs at least 4 to determine its 4 "
         "parameters (--model quadratic fits from 2)"},
        {"three concentrations", {1e-8, 1e-7, 1e-6}, 16,
         "only 3 distinct concentrations (1e-08 M to 1e-06 M); --model {} needs at least 4 to determine its 4 "
         "parameters (--model quadratic fits from 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in;
        std::vector<std::string> files =
            simulated_group(in, [](double x) { return hill_value(x, 100e-9, 1.0); }, 10e-6, 5);
        testing::Noise noise(11);
        std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
        for (int i = 0; i < c.rows; ++i) {
            const double x = c.levels[static_cast<std::size_t>(i) % c.levels.size()];
            text += fmt::format("{:.17g};{:.17g}\n", x, 800.0 + 25.0 * hill_value(x, 100e-9, 1.0) + 0.4 * noise.next());
        }
        files.push_back(in.write("undetermined.csv", text).string());
        for (SignalModel model : {SignalModel::quadratic_fitted_target, SignalModel::hill}) {
            SCOPED_TRACE(signal_model_name(model));
            GroupAnalysisSettings settings;
            settings.model = model;
            const GroupResult result = analyze_group(files, settings);
            ASSERT_EQ(result.outcome, GroupOutcome::completed);
            EXPECT_EQ(result.fitted.size(), 5u);
            EXPECT_EQ(result.replicates.back().status, ReplicateStatus::failed);
            EXPECT_EQ(result.replicates.back().failure, fmt::format(fmt::runtime(c.failure), signal_model_name(model)));
        }
        GroupAnalysisSettings quadratic;
        EXPECT_EQ(analyze_group(files, quadratic).replicates.back().status, ReplicateStatus::ok);
    }
}

}  // namespace
}  // namespace mst
