/*
 * Checks how the Kd values and residuals of fitted replicates become a log-scale interval, quality
 * flags and counts of points removed without cause. The flag tables start from facts that raise
 * nothing, change them through a small function and compare the flags as one semicolon-joined
 * string, so an unexpected extra flag fails too. The assess_group tests build whole groups and
 * check how replicate results roll up into the group's. Kd values go in as molar while intervals
 * come out in nM, and the flag texts are also held against the README's table.
 */
#include "group/result_quality.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The stated target in molar, 20 nM; a tenth of it, 2 nM, is the default limit for
// KD_BELOW_DEPLETION.
constexpr double kTarget = 2e-08;

// --- replicate interval --------------------------------------------------------------

// Reference values worked by hand from p_i = -log10(Kd_i) and two-sided 95 %
// t quantiles (4.3027 for 2, 12.706 for 1, 2.2622 for 9 degrees of freedom).
struct IntervalCase {
    const char* what;
    std::vector<double> kd_nm;
    double kd, low, high;  // nM
};

// For 10, 20 and 40 nM the p values are 8, 7.699 and 7.398, with SD log10(2) = 0.301 and SEM
// 0.174. Times t = 4.3027 that is 0.748, a factor of 5.595, so the interval runs from 20 / 5.595 =
// 3.57 to 20 * 5.595 = 111.9 nM.
TEST(ReplicateInterval, GeometricMeanAndAsymmetricTInterval) {
    const IntervalCase cases[] = {
        {"three, factor-two steps", {10, 20, 40}, 20.0, 3.574621235894744, 111.89996746602952},
        {"two", {100, 120}, 109.54451150103326, 34.398860889853, 348.84876096405213},
        {"ten", {50, 55, 45, 60, 52, 48, 51, 49, 53, 47}, 50.8402997282406, 47.912385359800574,
         53.94713824091893},
    };
    for (const IntervalCase& c : cases) {
        std::vector<double> molar;
        for (double kd : c.kd_nm) molar.push_back(kd * 1e-9);
        const ReplicateInterval i = replicate_interval(molar);
        ASSERT_TRUE(i.computed()) << c.what;
        EXPECT_EQ(i.k, c.kd_nm.size());
        EXPECT_NEAR(i.kd_nm / c.kd, 1.0, 1e-9) << c.what;
        EXPECT_NEAR(i.low_nm / c.low, 1.0, 1e-6) << c.what;
        EXPECT_NEAR(i.high_nm / c.high, 1.0, 1e-6) << c.what;
        // Symmetric on the log scale: the geometric mean is the middle.
        EXPECT_NEAR(i.kd_nm / i.low_nm, i.high_nm / i.kd_nm, 1e-9 * i.high_nm / i.kd_nm) << c.what;
        EXPECT_NEAR(i.pkd_sem, i.pkd_sd / std::sqrt(static_cast<double>(i.k)), 1e-15);
    }
}

// A spread needs two values. One value still has a mean on the log scale, but its SD, SEM, t
// quantile, and even the Kd in nM stay NaN, so callers must ask computed() first.
TEST(ReplicateInterval, FewerThanTwoValuesGiveNoInterval) {
    const ReplicateInterval none = replicate_interval(std::vector<double>{});
    EXPECT_FALSE(none.computed());
    EXPECT_TRUE(std::isnan(none.pkd_mean));
    const ReplicateInterval one = replicate_interval(std::vector<double>{5e-8});
    EXPECT_FALSE(one.computed());
    EXPECT_NEAR(one.pkd_mean, -std::log10(5e-8), 1e-12);
    for (double v : {one.pkd_sd, one.pkd_sem, one.t_quantile, one.kd_nm, one.low_nm, one.high_nm}) {
        EXPECT_TRUE(std::isnan(v));
    }
}

// Identical values count as computed: the SD is exactly zero and both bounds collapse onto the Kd.
// The exact comparisons would catch rounding that leaks into the spread.
TEST(ReplicateInterval, IdenticalValuesGiveAPointWithoutDividingByZero) {
    const ReplicateInterval i = replicate_interval(std::vector<double>{3.3e-8, 3.3e-8, 3.3e-8});
    ASSERT_TRUE(i.computed());
    EXPECT_EQ(i.pkd_sd, 0.0);
    EXPECT_EQ(i.pkd_sem, 0.0);
    EXPECT_EQ(i.low_nm, i.kd_nm);
    EXPECT_EQ(i.high_nm, i.kd_nm);
    EXPECT_NEAR(i.kd_nm, 33.0, 1e-9);
}

// --- replicate flags ------------------------------------------------------------------

// A clean replicate: Kd 50 nM, levels 800 and 830, noise 0.3, 10 uM top, 0.3 nM bottom.
ReplicateFacts clean_replicate() {
    const double none = std::numeric_limits<double>::quiet_NaN();  // no 1:1 comparison fit of its own
    // Chosen to stay clear of the default limits: signal-to-noise is 30 / 0.3 = 100, the Kd of 50
    // nM lies between 2 nM (a tenth of the target) and 5 uM (half the top), and the lowest
    // concentration is far below half the Kd.
    return ReplicateFacts{5e-8, 800.0, 830.0, 2e-9, 0.3, 0.3, 1e-5, 3e-10, false, true, none, none, none, none,
                          ProfileInterval{}};
}

struct ReplicateFlagCase {
    const char* what;
    void (*change)(ReplicateFacts&);
    std::string flags;
};

// The limits are strict: a Kd equal to half the top concentration, or a lowest concentration equal
// to half the Kd, raises nothing. Since whole strings are compared, a changed value must not cross
// a second limit by accident.
TEST(ReplicateFlags, OneConstructedCasePerFlag) {
    const ReplicateFlagCase cases[] = {
        {"clean", [](ReplicateFacts&) {}, ""},
        {"Kd above half the top concentration", [](ReplicateFacts& f) { f.kd = 6e-6; }, "KD_ABOVE_RANGE"},
        {"Kd just at half the top concentration", [](ReplicateFacts& f) { f.kd = 5e-6; }, ""},
        {"Kd below a tenth of the target", [](ReplicateFacts& f) { f.kd = 1.5e-9; }, "KD_BELOW_DEPLETION"},
        {"a Hill EC50 below a tenth of the target (no depletion in that model)",
         [](ReplicateFacts& f) {
             // 1.5 nM is under the 2 nM limit, so only the cleared depletion_model keeps the flag
             // away.
             f.kd = 1.5e-9;
             f.depletion_model = false;
         },
         ""},
        {"titration starting at 4 x Kd", [](ReplicateFacts& f) { f.min_conc_used = 2e-7; }, "KD_BELOW_RANGE"},
        {"titration starting at Kd", [](ReplicateFacts& f) { f.min_conc_used = 5e-8; }, "KD_BELOW_RANGE"},
        {"titration starting just at half of Kd", [](ReplicateFacts& f) { f.min_conc_used = 2.5e-8; }, ""},
        {"a blank (no ligand) measures the lower plateau",
         [](ReplicateFacts& f) {
             // A lowest concentration of zero cannot lie above half the Kd, so KD_BELOW_RANGE
             // stays off even at 10 pM; the depletion limit does not depend on it and still
             // applies.
             f.kd = 1e-11;
             f.min_conc_used = 0.0;
         },
         "KD_BELOW_DEPLETION"},
        {"noise a quarter of the amplitude", [](ReplicateFacts& f) { f.residual_rms = 8.0; }, "LOW_SNR"},
        {"exact fit", [](ReplicateFacts& f) { f.residual_rms = 0.0; }, ""},
        {"amplitude within its error",
         [](ReplicateFacts& f) {
             // An amplitude of 0.5 is little more than its error of 0.4. The small RMS holds
             // signal-to-noise at 10, which keeps LOW_SNR out of the result.
             f.f_bound = 800.5;
             f.amplitude_se = 0.4;
             f.residual_rms = 0.05;
         },
         "NO_SIGNAL"},
        {"Kd never left its start (flat data)",
         [](ReplicateFacts& f) {
             // Amplitude and noise are both zero, so signal-to-noise is NaN and not infinite as in
             // the exact fit above. The flag must be raised for NaN too, which a plain less-than
             // test would miss.
             f.kd = 2e-8;
             f.f_bound = f.f_unbound;
             f.residual_rms = 0.0;
         },
         "LOW_SNR;NO_SIGNAL"},
        {"Kd at the lower bound", [](ReplicateFacts& f) { f.kd_at_bound = true; }, "BOUND_HIT"},
        {"infinite SE", [](ReplicateFacts& f) { f.kd_se = kInf; }, "NO_COVARIANCE"},
        {"zero SE", [](ReplicateFacts& f) { f.kd_se = 0.0; }, "NO_COVARIANCE"},
        {"falling signal is as good as rising",
         [](ReplicateFacts& f) {
             f.f_unbound = 830.0;
             f.f_bound = 800.0;
         },
         ""},
    };
    for (const ReplicateFlagCase& c : cases) {
        ReplicateFacts facts = clean_replicate();
        c.change(facts);
        EXPECT_EQ(flag_codes_text(replicate_flags(facts, kTarget, QualityThresholds{})), c.flags) << c.what;
    }
}

// The same facts are judged twice. Stricter settings ask for a ratio of 10 where the data give 30
// / 4 = 7.5, and move the depletion limit to 5 * 20 = 100 nM, above the Kd of 50 nM.
TEST(ReplicateFlags, ThresholdsComeFromTheSettings) {
    ReplicateFacts facts = clean_replicate();
    facts.residual_rms = 4.0;  // signal-to-noise 7.5
    QualityThresholds strict;
    EXPECT_EQ(flag_codes_text(replicate_flags(facts, kTarget, strict)), "");
    strict.min_signal_to_noise = 10.0;
    strict.kd_below_target = 5.0;  // below 100 nM
    EXPECT_EQ(flag_codes_text(replicate_flags(facts, kTarget, strict)), "KD_BELOW_DEPLETION;LOW_SNR");
}

// The sign of the amplitude does not matter. Zero noise gives infinity when there is a signal and
// NaN when there is none, so users of the ratio must handle both.
TEST(SignalToNoise, AmplitudeOverResidualRms) {
    EXPECT_DOUBLE_EQ(signal_to_noise(800, 830, 0.3), 100.0);
    EXPECT_DOUBLE_EQ(signal_to_noise(830, 800, 0.3), 100.0);
    EXPECT_EQ(signal_to_noise(800, 830, 0.0), kInf);
    EXPECT_TRUE(std::isnan(signal_to_noise(800, 800, 0.0)));
}

// --- removed points -------------------------------------------------------------------

struct RemovalCase {
    const char* what;
    std::vector<double> used;
    std::vector<double> removed;
    std::size_t without_cause;
};

// The limit is inclusive: when the kept residuals are all zero the reach is zero too, so a removed
// 0.0 counts as without cause and 1e-9 does not. Non-finite residuals count as standing out, and
// with nothing kept there is no spread to judge by, so the count is zero.
TEST(RemovalsWithoutCause, CountsRemovedPointsInsideTheSpreadOfTheRest) {
    const std::vector<double> alternating{0.3, -0.3, 0.3, -0.3, 0.3, -0.3, 0.3, -0.3};
    // Median 0, MAD 0.3, robust SD 0.445: three SDs reach 1.33.
    const RemovalCase cases[] = {
        {"nothing removed", alternating, {}, 0},
        {"two points within the noise", alternating, {0.5, -0.4}, 2},
        {"a gross outlier and one within", alternating, {5.0, 0.5}, 1},
        {"just beyond three robust SDs", alternating, {1.34}, 0},
        {"just within", alternating, {1.33}, 1},
        {"non-finite residual stands out", alternating, {kNaN, kInf}, 0},
        {"nothing kept", {}, {0.1}, 0},
        {"exact fit of the rest: any deviation stands out", {0, 0, 0, 0}, {1e-9, 0.0}, 1},
    };
    for (const RemovalCase& c : cases) {
        EXPECT_EQ(removals_without_cause(c.used, c.removed, 3.0), c.without_cause) << c.what;
    }
}

// --- group flags -----------------------------------------------------------------------

std::vector<double> molar(std::vector<double> nm) {
    for (double& v : nm) v *= 1e-9;
    return nm;
}

// Five replicates around 50 nM and a global Kd of 52 +- 3 nM.
GroupFacts clean_group() {
    // The replicates give an interval of about 45 to 55 nM, which overlaps the reported 46.1 to
    // 57.9 nM, so the two agree. The global Kd and its error are molar, whereas the reported
    // bounds are in nM; cases that move one must move the other.
    GroupFacts facts;
    facts.interval = replicate_interval(molar({45, 50, 55, 48, 53}));
    facts.global_fit = true;
    facts.global_kd = 52e-9;
    facts.global_kd_se = 3e-9;
    facts.reported_low_nm = 52.0 - 1.96 * 3.0;
    facts.reported_high_nm = 52.0 + 1.96 * 3.0;
    facts.shapiro_p = 0.4;
    return facts;
}

struct GroupFlagCase {
    const char* what;
    void (*change)(GroupFacts&);
    std::string flags;
};

// Two replicates are few but still give an interval; one gives none and raises both flags. Three
// identical values are enough in number and are flagged only for being identical.
TEST(GroupFlags, OneConstructedCasePerFlag) {
    const GroupFlagCase cases[] = {
        {"clean", [](GroupFacts&) {}, ""},
        {"two replicates", [](GroupFacts& f) { f.interval = replicate_interval(molar({48, 53})); },
         "FEW_REPLICATES"},
        {"one replicate", [](GroupFacts& f) { f.interval = replicate_interval(molar({50})); },
         "FEW_REPLICATES;NO_REPLICATE_CI"},
        {"identical replicates", [](GroupFacts& f) { f.interval = replicate_interval(molar({50, 50, 50})); },
         "IDENTICAL_REPLICATES"},
        {"replicates a factor of ten apart",
         [](GroupFacts& f) { f.interval = replicate_interval(molar({10, 100, 50, 30, 80})); },
         "REPLICATES_DISAGREE"},
        {"residuals not normal", [](GroupFacts& f) { f.shapiro_p = 0.01; }, "RESIDUALS_NOT_NORMAL"},
        {"normality untested", [](GroupFacts& f) { f.shapiro_p = kNaN; }, "NORMALITY_UNTESTED"},
        {"narrow global interval far from tight replicates",
         [](GroupFacts& f) {
             // Reported 78 to 82 nM lies wholly above the replicates' 45 to 55 nM, and neither
             // interval holds the other's Kd.
             f.global_kd = 80e-9;
             f.global_kd_se = 1e-9;
             f.reported_low_nm = 80.0 - 1.96;
             f.reported_high_nm = 80.0 + 1.96;
         },
         "INTERVALS_DISAGREE"},
        {"one interval holds the other's Kd",
         [](GroupFacts& f) {
             // The same global Kd with a wider error reaches from 40.8 to 119.2 nM and so takes in
             // the replicates' mean near 50 nM.
             f.global_kd = 80e-9;
             f.global_kd_se = 20e-9;
             f.reported_low_nm = 80.0 - 1.96 * 20.0;
             f.reported_high_nm = 80.0 + 1.96 * 20.0;
         },
         ""},
        {"global Kd at a bound", [](GroupFacts& f) { f.global_kd_at_bound = true; }, "BOUND_HIT"},
        {"global SE infinite",
         [](GroupFacts& f) {
             f.global_kd_se = kInf;
             f.reported_low_nm = -kInf;
             f.reported_high_nm = kInf;
         },
         "NO_COVARIANCE"},
        {"no global fit: its flags stay quiet",
         [](GroupFacts& f) {
             // The infinite error and the bound would raise two flags if global_fit were true. The
             // untested normality does not hang on that switch and is still reported.
             f.global_fit = false;
             f.global_kd_se = kInf;
             f.global_kd_at_bound = true;
             f.shapiro_p = kNaN;
         },
         "NORMALITY_UNTESTED"},
    };
    for (const GroupFlagCase& c : cases) {
        GroupFacts facts = clean_group();
        c.change(facts);
        EXPECT_EQ(flag_codes_text(group_flags(facts, QualityThresholds{})), c.flags) << c.what;
    }
}

// The output follows the order of flag_table(), not of the input, and drops repeats. Codes must
// not contain a semicolon, or the joined text could not be split again.
TEST(FlagCodes, JoinedInTableOrderOnce) {
    EXPECT_EQ(flag_codes_text({Flag::intervals_disagree, Flag::low_signal_to_noise, Flag::low_signal_to_noise}),
              "LOW_SNR;INTERVALS_DISAGREE");
    EXPECT_EQ(flag_codes_text({}), "");
    for (const FlagInfo& info : flag_table()) {
        EXPECT_EQ(flag_code(info.flag), info.code);
        EXPECT_EQ(info.code.find(';'), std::string_view::npos);
    }
}

// The README's flag table is what readers see; the overview page's badges
// explain the flags with these texts. Both must say the same.
std::vector<std::string> table_cells(const std::string& line) {
    // Scanning starts at 1 to skip the leading bar. An escaped bar is kept as text, so "| a \| b |
    // c |" gives "a | b" and "c"; a cell is stored only when its closing bar is met, and a blank
    // one ends up empty.
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

TEST(FlagExplanations, SayWhatTheReadmeFlagTableSays) {
    std::ifstream in(std::filesystem::path(MST_TEST_DATA_DIR) / ".." / ".." / "README.md");
    ASSERT_TRUE(in) << "README.md not found";
    std::map<std::string, std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("| `")) continue;
        const std::vector<std::string> cells = table_cells(line);
        // The README may hold other tables whose rows start with a code word; the column count
        // keeps out those of another width.
        if (cells.size() == 5) rows[cells[0]] = cells;
    }
    const QualityThresholds defaults;
    for (const FlagInfo& info : flag_table()) {
        const std::string code = fmt::format("`{}`", info.code);
        // Stops here because rows[code] would otherwise insert an empty row, and reading its cells
        // would run out of range.
        ASSERT_TRUE(rows.count(code)) << code << " has no row in the README's flag table";
        const std::vector<std::string>& row = rows[code];
        EXPECT_EQ(row[1], flag_level(info.flag)) << code;
        EXPECT_EQ(row[2], flag_condition(info.flag, defaults)) << code;
        EXPECT_EQ(row[4], flag_advice(info.flag)) << code;
    }
}

// Condition texts are built from the thresholds passed in, so a changed setting shows in the
// wording. The first check takes only the start because that text goes on.
TEST(FlagExplanations, NameTheThresholdsInForce) {
    QualityThresholds t;
    t.kd_above_max_conc = 0.25;
    t.min_replicates = 4;
    t.normality_alpha = 0.01;
    EXPECT_TRUE(flag_condition(Flag::kd_above_range, t)
                    .starts_with("Kd > 0.25 \u00d7 the highest concentration used in that replicate"));
    EXPECT_EQ(flag_condition(Flag::few_replicates, t), "fewer than 4 replicate Kd values");
    EXPECT_EQ(flag_condition(Flag::residuals_not_normal, t), "Shapiro\u2013Wilk p of the global fit's residuals < 0.01");
}

// --- a whole group ---------------------------------------------------------------------

ReplicateRecord fitted(const std::string& file, double kd_nm, double rms, std::vector<double> removed) {
    ReplicateRecord r;
    r.file = file;
    r.status = ReplicateStatus::ok;
    r.points_read = 16;
    // Must be worked out before removed is moved from further down.
    r.points_used = 16 - removed.size();
    r.kd = kd_nm * 1e-9;
    r.f_unbound = 800.0;
    r.f_bound = 830.0;
    r.kd_se = 2e-9;
    r.amplitude_se = 0.3;
    r.residual_rms = rms;
    r.max_conc_used = 1e-5;
    // These have median 0 and MAD 0.3, so removed residuals up to about 1.33 count as without
    // cause at three robust SDs.
    r.used_residuals = {0.3, -0.3, 0.3, -0.3, 0.3, -0.3};
    r.removed_residuals = std::move(removed);
    return r;
}

// Replicate a loses 0.4 within the noise and 9.0 with cause; b loses 0.2 within it, which makes
// two without cause. Only b has a poor ratio, 30 / 8 = 3.75, and its flag appears on the group as
// well. The failed replicate keeps its place in the per-replicate vectors, so indices still match,
// but does not count towards the interval's k.
TEST(AssessGroup, RollsReplicateFlagsUpAndCountsRemovalsWithoutCause) {
    GroupRecord group;
    group.ok = true;
    group.replicates = {fitted("a.csv", 50, 0.3, {0.4, 9.0}), fitted("b.csv", 55, 8.0, {0.2}),
                        fitted("c.csv", 45, 0.3, {})};
    ReplicateRecord failed;
    failed.file = "d.csv";
    failed.status = ReplicateStatus::failed;
    group.replicates.push_back(failed);
    GlobalFitResult fit;
    fit.glob_kd = 50e-9;
    fit.kd_error = 2e-9;
    fit.ci_95_lower = 50e-9 - 1.96 * 2e-9;
    fit.ci_95_upper = 50e-9 + 1.96 * 2e-9;
    group.global_fit = fit;
    group.residual_stats = ResidualStats{0.97, 0.6, 0.0, 0.01, 0.01};

    const GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
    ASSERT_EQ(q.replicate_flags.size(), 4u);
    EXPECT_EQ(flag_codes_text(q.replicate_flags[1]), "LOW_SNR");
    EXPECT_TRUE(q.replicate_flags[3].empty());
    EXPECT_EQ(q.removed_without_cause, (std::vector<std::size_t>{1, 1, 0, 0}));
    EXPECT_EQ(q.removed_without_cause_total, 2u);
    EXPECT_EQ(q.replicates_flagged, 1u);
    EXPECT_EQ(q.interval.k, 3u);
    EXPECT_DOUBLE_EQ(q.reported_low_nm, fit.ci_95_lower * 1e9);
    EXPECT_EQ(flag_codes_text(q.flags), "LOW_SNR");

    // A failed group keeps its replicate interval but not the global fit's numbers.
    group.ok = false;
    // The global fit is still stored in the group, so the ok field alone decides that its bounds
    // are ignored. Normality then counts as untested, while the replicates' flags stay.
    const GroupQuality failed_group = assess_group(group, kTarget, QualityThresholds{});
    EXPECT_TRUE(failed_group.interval.computed());
    EXPECT_TRUE(std::isnan(failed_group.reported_low_nm));
    EXPECT_EQ(flag_codes_text(failed_group.flags), "LOW_SNR;NORMALITY_UNTESTED");
}

// Depletion is judged against the target that is there: under the
// fitted-target model each replicate's own fitted target, not the stated one.
TEST(AssessGroup, DepletionFlagUnderTheFittedTargetModelUsesTheReplicatesFittedTarget) {
    struct Case {
        const char* name;
        SignalModel model;
        double kd_nm;
        double fitted_target_nm;
        bool raised;
    };
    // kTarget is the stated target concentration.
    const std::vector<Case> cases{
        {"stated target decides under quadratic", SignalModel::quadratic, 0.5 * kTarget * 1e9 * 0.1, 0.0, true},
        {"well above a tenth of both", SignalModel::quadratic_fitted_target, 0.5 * kTarget * 1e9, kTarget * 1e9, false},
        {"below a tenth of a larger fitted target", SignalModel::quadratic_fitted_target, 0.15 * kTarget * 1e9,
         2 * kTarget * 1e9, true},
        {"below a tenth of the stated, not of a smaller fitted target", SignalModel::quadratic_fitted_target,
         0.08 * kTarget * 1e9, 0.5 * kTarget * 1e9, false},
    };
    // With a stated target of 20 nM the Kd values are 1, 10, 3 and 1.6 nM. The last two tell the
    // targets apart: 3 nM is above a tenth of the stated target but below a tenth of a fitted 40
    // nM, and 1.6 nM is below 2 nM but above a tenth of a fitted 10 nM.
    for (const Case& c : cases) {
        GroupRecord group;
        group.ok = true;
        group.model = c.model;
        ReplicateRecord r = fitted("r.csv", c.kd_nm, 0.3, {});
        r.min_conc_used = 1e-12;
        if (c.model == SignalModel::quadratic_fitted_target) {
            // The order is Kd, the model's second parameter, unbound level, bound level; the
            // second is the target here and the slope under the Hill model.
            r.model_params = {r.kd, c.fitted_target_nm * 1e-9, r.f_unbound, r.f_bound};
        }
        group.replicates.push_back(r);
        const GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
        EXPECT_EQ(flag_codes_text(q.replicate_flags[0]).find("KD_BELOW_DEPLETION") != std::string::npos, c.raised)
            << c.name << ": " << flag_codes_text(q.replicate_flags[0]);
    }
}

// Under the Hill model the slope flag rests on the replicate interval of n:
// raised when it excludes 1, not when the replicates' slopes are one value
// (copies of one file give a point, no evidence about n).
TEST(AssessGroup, HillSlopeFlagNeedsAnIntervalThatExcludesOne) {
    struct Case {
        const char* name;
        std::vector<double> slopes;
        bool raised;
    };
    // The whole interval must lie more than 5 % away from 1. Slopes 1.05, 1.06 and 1.07 give about
    // 1.035 to 1.085, whose near end is too close although the mean is not; 1.07 to 1.09 gives
    // about 1.055 to 1.105 and is flagged. Identical slopes have no spread and a single one has no
    // interval, so neither is evidence.
    const std::vector<Case> cases{
        {"steep", {1.9, 2.0, 2.1}, true},
        {"shallow", {0.5, 0.55, 0.6}, true},
        {"one", {0.95, 1.0, 1.05}, false},
        {"excludes 1, within 5 % of it", {1.05, 1.06, 1.07}, false},
        {"beyond 5 % of 1", {1.07, 1.08, 1.09}, true},
        {"identical, near one", {0.9986, 0.9986, 0.9986}, false},
        {"identical, steep", {2.0, 2.0, 2.0}, false},
        {"one replicate", {2.0}, false},
    };
    for (const Case& c : cases) {
        GroupRecord group;
        group.ok = true;
        group.model = SignalModel::hill;
        for (double n : c.slopes) {
            ReplicateRecord r = fitted("r.csv", 50, 0.3, {});
            r.model_params = {r.kd, n, r.f_unbound, r.f_bound};
            group.replicates.push_back(r);
        }
        const GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
        // Searches for the one code because the equal Kd values of these replicates can raise
        // other flags on the group.
        EXPECT_EQ(flag_codes_text(q.flags).find("HILL_SLOPE_NOT_ONE") != std::string::npos, c.raised) << c.name;
    }
}

// KD_ABOVE_RANGE and NO_SIGNAL mean the same under every model: under the
// four-parameter models they judge the replicate's 1:1 fit on the points
// compared, not the model's own Kd or EC50 and amplitude.
TEST(AssessGroup, RangeAndSignalFlagsJudgeTheOneToOneFitUnderEveryModel) {
    struct Case {
        const char* name;
        SignalModel model;
        double own_kd_nm, own_amplitude_se;     // the model's fit
        double compared_kd_nm, compared_se;     // the 1:1 fit on the points compared
        const char* flags;
    };
    // Amplitude 30; the highest concentration 10 uM.
    const std::vector<Case> cases{
        {"hill: a steep EC50 in range, the 1:1 Kd above it", SignalModel::hill, 3000, 0.3, 40000, 0.5,
         "KD_ABOVE_RANGE"},
        {"hill: an amplitude of noise under a wide shallow fit, clear under 1:1", SignalModel::hill, 50, 40.0, 50, 0.5,
         ""},
        {"fitted target: no 1:1 signal", SignalModel::quadratic_fitted_target, 50, 0.3, 50, 20.0, "NO_SIGNAL"},
        {"quadratic: its own fit, whatever is recorded", SignalModel::quadratic, 50, 0.3, 40000, 20.0, ""},
    };
    // The cases set the two fits against each other. A 1:1 Kd of 40 uM exceeds half of 10 uM while
    // the model's 3 uM does not; an own error of 40 would swamp the amplitude of 30, but the 1:1
    // error of 0.5 does not. The quadratic case carries bad compared values to show that they are
    // ignored there.
    for (const Case& c : cases) {
        GroupRecord group;
        group.ok = true;
        group.model = c.model;
        ReplicateRecord r = fitted("r.csv", c.own_kd_nm, 0.3, {});
        r.min_conc_used = 1e-12;
        r.amplitude_se = c.own_amplitude_se;
        r.model_params = {r.kd, c.model == SignalModel::hill ? 1.0 : kTarget, r.f_unbound, r.f_bound};
        r.compared_kd = c.compared_kd_nm * 1e-9;
        // Equal to the model's own 830 - 800, so the outcome for NO_SIGNAL turns on the errors
        // alone.
        r.compared_amplitude = 30.0;
        r.compared_amplitude_se = c.compared_se;
        r.compared_max_conc = 1e-5;
        group.replicates.push_back(r);
        const GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
        EXPECT_EQ(flag_codes_text(q.replicate_flags[0]), c.flags) << c.name;
    }
}

// A slope at a bound of its fit is flagged on the replicate and the
// condition, and leaves the condition's slope undetermined.
TEST(AssessGroup, AHillSlopeAtItsBoundIsFlagged) {
    GroupRecord group;
    group.ok = true;
    group.model = SignalModel::hill;
    for (double n : {10.0, 9.2, 10.0}) {
        ReplicateRecord r = fitted("r.csv", 50, 0.3, {});
        r.model_params = {r.kd, n, r.f_unbound, r.f_bound};
        // The bound is reported per replicate through this field; two of the three carry it, which
        // gives the count of 2 below.
        r.second_at_bound = n == 10.0;
        group.replicates.push_back(r);
    }
    GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
    EXPECT_EQ(flag_codes_text(q.replicate_flags[0]), "HILL_SLOPE_AT_BOUND");
    EXPECT_EQ(flag_codes_text(q.replicate_flags[1]), "");
    EXPECT_EQ(q.model.hill_n_at_bound, 2u);
    EXPECT_NE(flag_codes_text(q.flags).find("HILL_SLOPE_AT_BOUND"), std::string::npos);

    // The global fit's slope alone at its bound flags the condition.
    for (ReplicateRecord& r : group.replicates) r.second_at_bound = false;
    GlobalFitResult fit;
    fit.model = SignalModel::hill;
    fit.glob_kd = 50e-9;
    fit.kd_error = 2e-9;
    // No field here marks the global slope as being at a bound, so it has to be recognised from
    // the value 0.2 itself.
    fit.second = 0.2;
    group.global_fit = fit;
    q = assess_group(group, kTarget, QualityThresholds{});
    EXPECT_TRUE(q.model.global_hill_n_at_bound);
    EXPECT_NE(flag_codes_text(q.flags).find("HILL_SLOPE_AT_BOUND"), std::string::npos);
    // Under the other models the second parameter's bound is TARGET_NOT_DETERMINED's.
    group.model = SignalModel::quadratic_fitted_target;
    // The stored fit still says Hill; the model of the group decides how the second parameter is
    // read.
    q = assess_group(group, kTarget, QualityThresholds{});
    EXPECT_EQ(flag_codes_text(q.flags).find("HILL_SLOPE_AT_BOUND"), std::string::npos);
}

// OTHER_MODEL_FITS_BETTER needs most replicates to see a better fit beyond
// the parameters; a preferred 1:1 model that merely costs less is a note.
TEST(AssessGroup, ASimplerModelThatFitsAsWellIsANoteNotABetterFit) {
    // The extra cost of a fourth parameter on 16 points. An AICc higher by just this amount means
    // an equally good fit, so the used model is dearer but not worse.
    const double charge = aicc_penalty(16, 4) - aicc_penalty(16, 3);
    struct Case {
        const char* name;
        SignalModel used;
        ModelAiccs aiccs;  // every replicate's
        const char* flags;
    };
    // The values stand for quadratic, fitted target and Hill, lower being better. In the second
    // case the fitted target is lowest by 1, yet so small a gain does not displace the simpler
    // quadratic; Hill trails by 20, which is a truly worse fit and not just the price of a
    // parameter.
    const std::vector<Case> cases{
        {"fitted target, 1:1 data: quadratic cheaper by its parameter", SignalModel::quadratic_fitted_target,
         {-100.0, -100.0 + charge, -100.0 + charge}, "SIMPLER_MODEL_SUFFICES"},
        {"hill, a depleted 1:1 curve: quadratic fits better", SignalModel::hill, {-100.0, -101.0, -80.0},
         "OTHER_MODEL_FITS_BETTER"},
        {"quadratic, hill data", SignalModel::quadratic, {-60.0, -61.0, -100.0}, "OTHER_MODEL_FITS_BETTER"},
        {"quadratic, 1:1 data", SignalModel::quadratic, {-100.0, -98.0, -98.0}, ""},
    };
    for (const Case& c : cases) {
        GroupRecord group;
        group.ok = true;
        group.model = c.used;
        std::vector<ModelAiccs> all;
        group.residual_stats = ResidualStats{0.97, 0.6, 0.0, 0.01, 0.01};
        // Distinct but close Kd values keep the flags for identical or disagreeing replicates out
        // of the string, which is compared whole.
        for (double kd_nm : {45.0, 50.0, 55.0}) {
            ReplicateRecord r = fitted("r.csv", kd_nm, 0.3, {});
            r.model_params = {r.kd, c.used == SignalModel::hill ? 1.0 : kTarget, r.f_unbound, r.f_bound};
            r.aiccs = c.aiccs;
            // Matches the 16 points used for charge; another number would change what one
            // parameter costs and could turn the note into the stronger flag.
            r.comparison_points = 16;
            group.replicates.push_back(r);
            all.push_back(c.aiccs);
        }
        group.model_choice = count_choices(all);
        const GroupQuality q = assess_group(group, kTarget, QualityThresholds{});
        EXPECT_EQ(flag_codes_text(q.flags), c.flags) << c.name;
    }
}

}  // namespace
}  // namespace mst
