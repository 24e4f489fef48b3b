#pragma once
// How far a group's result can be trusted: the replicate interval of its Kd
// and the quality flags of its replicates and of the group. Pure functions
// of a group record; they change none of the group's files.
//
// Replicate interval: from the k replicate Kd values, p_i = -log10(Kd_i),
// their mean p and sample SD s, h = t(0.975; k - 1) s / sqrt(k); the
// geometric-mean Kd is 10^-p and the interval [10^-(p + h), 10^-(p - h)]
// (asymmetric in nM). Not computed for k < 2; a point for s = 0.

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/model_choice.hpp"
#include "group/group_record.hpp"

namespace mst {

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
    // TARGET_NOT_DETERMINED: the replicate interval of the fitted target
    // spans more than this factor (high / low).
    double max_target_span = 10.0;
    // OTHER_MODEL_FITS_BETTER: in more than half of the replicates another
    // model's AICc lies below that of the model used by more than this,
    // beyond what parameters explain (fits_better in fit/model_choice.hpp).
    double other_model_aicc = OTHER_MODEL_MARGIN;

    bool operator==(const QualityThresholds&) const = default;
};

struct ReplicateInterval {
    std::size_t k = 0;  // replicate Kd values used
    double pkd_mean = std::numeric_limits<double>::quiet_NaN();  // NaN for k = 0
    double pkd_sd = std::numeric_limits<double>::quiet_NaN();    // sample SD; NaN for k < 2
    double pkd_sem = std::numeric_limits<double>::quiet_NaN();   // sd / sqrt(k); NaN for k < 2
    double t_quantile = std::numeric_limits<double>::quiet_NaN();  // t(0.975; k - 1); NaN for k < 2
    // nM; NaN for k < 2.
    double kd_nm = std::numeric_limits<double>::quiet_NaN();
    double low_nm = std::numeric_limits<double>::quiet_NaN();
    double high_nm = std::numeric_limits<double>::quiet_NaN();

    bool computed() const { return k >= 2; }
};

// kd_molar: the replicate Kd values in molar.
ReplicateInterval replicate_interval(std::span<const double> kd_molar);

// The quality flags, in the order of the README's table.
enum class Flag {
    // Per replicate.
    kd_above_range,
    kd_below_range,
    kd_below_depletion,
    low_signal_to_noise,
    no_signal,
    bound_hit,
    no_covariance,
    // Per group.
    few_replicates,
    no_replicate_interval,
    identical_replicates,
    replicates_disagree,
    residuals_not_normal,
    normality_untested,
    intervals_disagree,
    // Of the models beyond 1:1 and the model comparison.
    target_not_determined,
    hill_slope_not_one,
    other_model_fits_better,
    hill_slope_at_bound,
    simpler_model_suffices,
    // Of the profile-likelihood interval.
    kd_not_bounded,
};

struct FlagInfo {
    Flag flag;
    std::string_view code;  // as the summary lists it
};

// Every flag, in table order.
std::span<const FlagInfo> flag_table();
std::string_view flag_code(Flag flag);
// Codes joined by ";" in table order, each once; empty for none.
std::string flag_codes_text(std::vector<Flag> flags);

// What a flag tells the reader, in the words of the README's flag table:
// where it is raised ("replicate", "condition" or "replicate, condition"),
// when (with the thresholds given) and what to do about it.
std::string_view flag_level(Flag flag);
std::string flag_condition(Flag flag, const QualityThresholds& thresholds);
std::string_view flag_advice(Flag flag);

// Relative distance from the starting value under which a fitted Kd counts
// as never having moved.
inline constexpr double KD_START_TOLERANCE = 1e-6;

// What the replicate flags look at.
struct ReplicateFacts {
    double kd = 0.0;             // molar
    double f_unbound = 0.0;      // signal
    double f_bound = 0.0;
    double kd_se = 0.0;          // molar
    double amplitude_se = 0.0;   // of f_bound - f_unbound
    double residual_rms = 0.0;   // of the fit over the points used
    double max_conc_used = 0.0;  // molar
    double min_conc_used = 0.0;  // molar
    bool kd_at_bound = false;
    // The parameter is a Kd of a model with target depletion (not the Hill
    // model's EC50, to which KD_BELOW_DEPLETION does not apply).
    bool depletion_model = true;
    // What KD_ABOVE_RANGE and NO_SIGNAL judge instead of the fit above, when
    // set (not NaN): under the four-parameter models, the replicate's 1:1
    // fit at the stated target on the comparison points (ReplicateRecord's
    // compared_*), so that both flags mean the same under every model.
    double signal_kd = std::numeric_limits<double>::quiet_NaN();
    double signal_amplitude = std::numeric_limits<double>::quiet_NaN();
    double signal_amplitude_se = std::numeric_limits<double>::quiet_NaN();
    double signal_max_conc = std::numeric_limits<double>::quiet_NaN();
    // The profile-likelihood interval of Kd (or EC50) on the points used.
    ProfileInterval profile;
};
ReplicateFacts replicate_facts(const ReplicateRecord& record);

// |f_bound - f_unbound| / residual_rms: +inf for an exact fit of a nonzero
// amplitude, NaN for no amplitude and no residual.
double signal_to_noise(double f_unbound, double f_bound, double residual_rms);

// Flags of one fitted replicate:
//  KD_ABOVE_RANGE      kd > kd_above_max_conc x max_conc_used (signal_kd and
//                      signal_max_conc when set)
//  KD_BELOW_RANGE      kd < kd_below_min_conc x min_conc_used
//  KD_BELOW_DEPLETION  kd < kd_below_target x target_conc
//  LOW_SNR             signal-to-noise < min_signal_to_noise (or not a number)
//  NO_SIGNAL           |amplitude| < min_amplitude_z x amplitude_se, or kd equal
//                      to the starting value within KD_START_TOLERANCE (of the
//                      signal_* fit when set)
//  BOUND_HIT           kd at a bound of its fit
//  NO_COVARIANCE       kd_se infinite, NaN or zero
//  KD_NOT_BOUNDED      the profile interval was computed and is open on a side
std::vector<Flag> replicate_flags(const ReplicateFacts& facts, double target_conc,
                                  const QualityThresholds& thresholds);

// Removed points whose residual does not stand out from those kept: within
// removal_robust_sd robust SDs (1.4826 x median absolute deviation) of the
// median residual of the points kept. A removed point with a non-finite
// residual stands out; nothing kept gives 0.
std::size_t removals_without_cause(std::span<const double> used_residuals,
                                   std::span<const double> removed_residuals, double robust_sds);

// What the group flags look at.
struct GroupFacts {
    ReplicateInterval interval;
    bool global_fit = false;  // a global Kd and SE exist
    double global_kd = 0.0;   // molar
    double global_kd_se = 0.0;
    double reported_low_nm = 0.0;   // global Kd -+ 1.96 SE, as the report prints them
    double reported_high_nm = 0.0;
    bool global_kd_at_bound = false;
    double shapiro_p = std::numeric_limits<double>::quiet_NaN();  // NaN: the test did not run
    // The condition's profile interval (condition_profile).
    ProfileInterval profile;
};

// Flags of the group itself:
//  FEW_REPLICATES         k < min_replicates
//  NO_REPLICATE_CI        k < 2: the replicate interval is not computed
//  IDENTICAL_REPLICATES   k >= 2 and every pKd equal: the interval is a point
//  REPLICATES_DISAGREE    pKd SD > max_pkd_sd
//  RESIDUALS_NOT_NORMAL   Shapiro-Wilk p < normality_alpha
//  NORMALITY_UNTESTED     no Shapiro-Wilk p (the test could not run)
//  INTERVALS_DISAGREE     both intervals exist, [reported_low, reported_high] does not
//                         contain the geometric-mean Kd and the replicate
//                         interval does not contain the global Kd
//  BOUND_HIT, NO_COVARIANCE  of the global fit
//  KD_NOT_BOUNDED         the condition's profile interval is open on a side
std::vector<Flag> group_flags(const GroupFacts& facts, const QualityThresholds& thresholds);

// Where a condition's profile-likelihood interval comes from:
//  series       one fitted series: that series' own (its replicate fit, plateaus fitted);
//  series-hull  two or more: from the lowest low end to the highest high end
//               of the series' own intervals (open on a side where any
//               series' is). The global fit's profile on the merged means
//               (GlobalFitResult::profile) is far too narrow for this: it
//               sees the noise around the merged curve but not how far the
//               series' Kd values scatter (docs/profile-intervals.md);
//  none         no series fitted, or a fitted series without an interval.
enum class ProfileSource { none, series, series_hull };
struct ConditionProfile {
    ProfileSource source = ProfileSource::none;
    ModelProfileIntervals intervals;
};
ConditionProfile condition_profile(const GroupRecord& group);
// "series", "series-hull", or empty for none.
std::string_view profile_source_name(ProfileSource source);

// Mean and t-interval of values on their own scale (Hill n): mean, sample
// SD, mean -+ t(0.975; k - 1) SD / sqrt(k). NaN where k is too small.
struct MeanInterval {
    std::size_t k = 0;
    double mean = std::numeric_limits<double>::quiet_NaN();
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
};
MeanInterval mean_interval(std::span<const double> values);

// HILL_SLOPE_NOT_ONE is raised when the replicate interval of n lies beyond
// 1 by more than this: the replicate slopes of Hill n = 1 data scatter little
// (SD about 0.06), and the interval alone excludes 1 a little more often than
// its nominal 5 % (5.0-6.0 % in bench_models runs, the fits' slight bias
// under the default outlier rule); with this margin 0 of 400 such conditions,
// while 1:1 data made steep by depletion are still flagged in 98.5 %.
inline constexpr double HILL_SLOPE_TOLERANCE = 0.05;

// The intervals of a model's second parameter over the fitted replicates,
// and what the flags of the models conclude.
struct ModelQuality {
    // The fitted target concentration's replicate interval (geometric, as
    // for Kd; in nM): under quadratic-fitted-target only.
    ReplicateInterval target;
    // Hill n: under hill only.
    MeanInterval hill_n;
    // The model that fits better than the model used in more than half of
    // the replicates (replicate_majority_better with other_model_aicc);
    // nothing when none does.
    std::optional<SignalModel> better_model;
    // Hill slopes that ended at a bound of their fit (0.2 or 10): the
    // replicates' and the global fit's. The slope's interval is then not
    // determined.
    std::size_t hill_n_at_bound = 0;
    bool global_hill_n_at_bound = false;
};

// Everything the summary says of one group beyond its record.
struct GroupQuality {
    ReplicateInterval interval;  // over the fitted replicates
    double reported_low_nm = std::numeric_limits<double>::quiet_NaN();   // Kd - 1.96 SE
    double reported_high_nm = std::numeric_limits<double>::quiet_NaN();  // Kd + 1.96 SE
    // Per replicate record, in record order (empty for a replicate not fitted).
    std::vector<std::vector<Flag>> replicate_flags;
    std::vector<std::size_t> removed_without_cause;
    std::size_t removed_without_cause_total = 0;
    std::size_t replicates_flagged = 0;
    // The group's own flags and every replicate flag raised, in table order.
    std::vector<Flag> flags;
    ModelQuality model;
    // The condition's profile-likelihood intervals and where they come from.
    ProfileSource profile_source = ProfileSource::none;
    ModelProfileIntervals profile;
};

// The global fit's numbers count only for a group that completed; the
// replicate interval uses every fitted replicate (of Kd, or of EC50 under
// the Hill model).
GroupQuality assess_group(const GroupRecord& group, double target_conc, const QualityThresholds& thresholds);

}  // namespace mst
