/*
 * Turns the fitted numbers of one group into a replicate interval, quality flags and the texts
 * that explain them. assess_group drives the work: it flags each fitted replicate, pools the
 * potencies into an interval, adds the flags of the global fit and the model comparison, then
 * sorts and deduplicates the lot. Thresholds are passed in rather than stored, and the flag
 * functions work on plain fact structs that assess_group fills from the record. NaN marks a number
 * that could not be computed, so the direction of each comparison decides whether missing data
 * raises a flag.
 */
#include "group/result_quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "fit/binding_model.hpp"
#include "stats/descriptive.hpp"
#include "stats/distributions.hpp"

namespace mst {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Scale of the median absolute deviation that estimates a normal SD.
constexpr double kMadToSd = 1.4826;

// The order must be that of the Flag enumerators, because flag_code uses the enum value as an
// index here. A flag inserted in one place but not at the same position in the other would give
// wrong codes without any error.
constexpr std::array<FlagInfo, 20> kFlags{{
    {Flag::kd_above_range, "KD_ABOVE_RANGE"},
    {Flag::kd_below_range, "KD_BELOW_RANGE"},
    {Flag::kd_below_depletion, "KD_BELOW_DEPLETION"},
    {Flag::low_signal_to_noise, "LOW_SNR"},
    {Flag::no_signal, "NO_SIGNAL"},
    {Flag::bound_hit, "BOUND_HIT"},
    {Flag::no_covariance, "NO_COVARIANCE"},
    {Flag::few_replicates, "FEW_REPLICATES"},
    {Flag::no_replicate_interval, "NO_REPLICATE_CI"},
    {Flag::identical_replicates, "IDENTICAL_REPLICATES"},
    {Flag::replicates_disagree, "REPLICATES_DISAGREE"},
    {Flag::residuals_not_normal, "RESIDUALS_NOT_NORMAL"},
    {Flag::normality_untested, "NORMALITY_UNTESTED"},
    {Flag::intervals_disagree, "INTERVALS_DISAGREE"},
    {Flag::target_not_determined, "TARGET_NOT_DETERMINED"},
    {Flag::hill_slope_not_one, "HILL_SLOPE_NOT_ONE"},
    {Flag::other_model_fits_better, "OTHER_MODEL_FITS_BETTER"},
    {Flag::hill_slope_at_bound, "HILL_SLOPE_AT_BOUND"},
    {Flag::simpler_model_suffices, "SIMPLER_MODEL_SUFFICES"},
    {Flag::kd_not_bounded, "KD_NOT_BOUNDED"},
}};

// isfinite rejects infinity and NaN, the comparison rejects zero and negatives. Replicate fits and
// the global fit share this test for NO_COVARIANCE.
bool is_usable_se(double se) { return std::isfinite(se) && se > 0.0; }

}  // namespace

// Works on the log scale and converts back at the end. For 10, 20 and 40 nM the pKd values are 8,
// 7.699 and 7.398: mean 7.699, SD 0.301, SEM 0.174, t 4.303, half width 0.748, hence 20 nM with an
// interval of about 3.6 to 112 nM. Inputs must be positive, since the logarithm of zero or a
// negative number is not finite.
ReplicateInterval replicate_interval(std::span<const double> kd_molar) {
    ReplicateInterval interval;
    interval.k = kd_molar.size();
    if (kd_molar.empty()) return interval;
    std::vector<double> pkd;
    pkd.reserve(kd_molar.size());
    for (double kd : kd_molar) pkd.push_back(-std::log10(kd));
    interval.pkd_mean = mean(pkd);
    // A single value still leaves its mean pKd behind, but the SD, the t quantile and the nM
    // fields stay NaN, because k - 1 degrees of freedom would be zero.
    if (interval.k < 2) return interval;
    interval.pkd_sd = sample_std(pkd);
    interval.pkd_sem = standard_error(pkd);
    // An upper tail of 0.025 is the 0.975 quantile, which makes the interval a two-sided 95 % one.
    interval.t_quantile = student_t_isf(0.025, static_cast<double>(interval.k - 1));
    const double half_width = interval.t_quantile * interval.pkd_sem;
    interval.kd_nm = std::pow(10.0, -interval.pkd_mean) * 1e9;
    // A higher pKd means a lower Kd, so the lower end in nM comes from adding the half width and
    // the upper end from subtracting it. The factor 1e9 turns molar into nM.
    interval.low_nm = std::pow(10.0, -(interval.pkd_mean + half_width)) * 1e9;
    interval.high_nm = std::pow(10.0, -(interval.pkd_mean - half_width)) * 1e9;
    return interval;
}

std::span<const FlagInfo> flag_table() { return kFlags; }

// Direct lookup without a range check: the flag must be one of the declared enumerators.
std::string_view flag_code(Flag flag) { return kFlags[static_cast<std::size_t>(flag)].code; }

// Takes the vector by value, so sorting and erasing leave the caller's list as it was. For
// example, no_signal, kd_above_range, no_signal becomes "KD_ABOVE_RANGE;NO_SIGNAL".
std::string flag_codes_text(std::vector<Flag> flags) {
    // std::unique removes adjacent duplicates only, so the sort has to come first; it also gives
    // table order, as enumerators compare by position.
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    std::string text;
    for (Flag flag : flags) {
        if (!text.empty()) text += ';';
        text += flag_code(flag);
    }
    return text;
}

// The combined level belongs to flags that both a replicate and the group as a whole can raise,
// such as bound_hit from replicate_flags and from group_flags. A new replicate flag needs its own
// case here, or the default reports it as a condition flag.
std::string_view flag_level(Flag flag) {
    switch (flag) {
        case Flag::kd_above_range:
        case Flag::kd_below_range:
        case Flag::kd_below_depletion:
        case Flag::low_signal_to_noise:
        case Flag::no_signal: return "replicate";
        case Flag::bound_hit:
        case Flag::no_covariance:
        case Flag::hill_slope_at_bound:
        case Flag::kd_not_bounded: return "replicate, condition";
        default: return "condition";
    }
}

// Limits held in QualityThresholds are formatted into the text, so it follows the values in use.
// Limits that are constants elsewhere are spelled out in the strings and have to be edited
// together with those constants.
std::string flag_condition(Flag flag, const QualityThresholds& t) {
    switch (flag) {
        case Flag::kd_above_range:
            return fmt::format("Kd > {} \u00d7 the highest concentration used in that replicate (under "
                               "`quadratic-fitted-target` and `hill`: the Kd of the replicate's 1:1 fit at the "
                               "stated target on the points compared, so that it means the same under every model)",
                               t.kd_above_max_conc);
        case Flag::kd_below_range:
            return fmt::format("Kd < {} \u00d7 the lowest concentration used in that replicate", t.kd_below_min_conc);
        case Flag::kd_below_depletion: return fmt::format("Kd < {} \u00d7 the target concentration (under `quadratic-fitted-target`, the "
                               "replicate's fitted target)",
                               t.kd_below_target);
        case Flag::low_signal_to_noise:
            return fmt::format("|F_bound \u2212 F_unbound| / residual RMS < {}", t.min_signal_to_noise);
        // The starting value and its tolerance are literal text here, while replicate_flags
        // compares against KD_START and KD_START_TOLERANCE. Changing either constant means
        // changing this sentence.
        case Flag::no_signal:
            return fmt::format("|F_bound \u2212 F_unbound| < {} of its standard errors, or Kd still at its starting "
                               "value (20 nM, within 10\u207b\u2076) (under `quadratic-fitted-target` and `hill`: "
                               "of the replicate's 1:1 fit at the stated target on the points compared)",
                               t.min_amplitude_z);
        case Flag::bound_hit: return "Kd ended within 0.1 % of a bound of its fit (1 pM or 1 M)";
        case Flag::no_covariance: return "the SE of Kd is infinite, zero or not a number";
        case Flag::few_replicates: return fmt::format("fewer than {} replicate Kd values", t.min_replicates);
        case Flag::no_replicate_interval: return "fewer than 2 replicate Kd values";
        case Flag::identical_replicates: return "every replicate pKd is the same (SD 0)";
        case Flag::replicates_disagree: return fmt::format("SD of the replicate pKd values > {}", t.max_pkd_sd);
        case Flag::residuals_not_normal:
            return fmt::format("Shapiro\u2013Wilk p of the global fit's residuals < {}", t.normality_alpha);
        case Flag::normality_untested:
            return "the Shapiro\u2013Wilk test could not run (fewer than three concentrations, or the condition "
                   "failed before it)";
        case Flag::intervals_disagree:
            return "the report's interval does not contain the replicate geometric-mean Kd and the replicate "
                   "interval does not contain the global Kd";
        case Flag::target_not_determined:
            return fmt::format("under `quadratic-fitted-target`: a replicate's fitted target ended within 0.1 % of a "
                               "bound (1/20 or 20 \u00d7 the stated one), or the replicate interval of the fitted "
                               "target spans more than {} \u00d7",
                               t.max_target_span);
        // The limits 1.05 and 0.95 are 1 plus and minus HILL_SLOPE_TOLERANCE (0.05), written out
        // by hand.
        case Flag::hill_slope_not_one:
            return "under `hill`: the replicate interval of the Hill slope n lies entirely above 1.05 or below 0.95 "
                   "(not raised when every replicate has the same slope: copies of one file give no interval)";
        case Flag::other_model_fits_better:
            return fmt::format("in more than half of the replicates another model's AICc is lower than the model "
                               "used's by more than {}, a model with fewer parameters charged as many as the model "
                               "used (its fit alone counts)",
                               t.other_model_aicc);
        case Flag::hill_slope_at_bound:
            return "under `hill`: a Hill slope n ended within 0.1 % of a bound of its fit (0.2 or 10)";
        case Flag::simpler_model_suffices:
            return "under `quadratic-fitted-target` or `hill`: the model comparison prefers `quadratic`, and it does "
                   "not fit better (OTHER_MODEL_FITS_BETTER is not raised)";
        case Flag::kd_not_bounded:
            return "the profile-likelihood 95 % interval of Kd (EC50 under `hill`) is open: the profile stays below "
                   "its threshold up to a bound of the fit (1 pM or 1 M)";
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return "";
}

// Takes no thresholds, so the wording is fixed whatever limits a run uses.
std::string_view flag_advice(Flag flag) {
    switch (flag) {
        case Flag::kd_above_range:
            return "the upper plateau was not reached: Kd is a lower bound at best; titrate higher";
        case Flag::kd_below_range:
            return "the lower plateau was not measured: Kd is an upper bound at best; titrate lower";
        case Flag::kd_below_depletion:
            return "the curve is set by stoichiometry, not affinity: Kd is an upper bound at best; use less target";
        case Flag::low_signal_to_noise: return "the binding amplitude is small against the scatter; trust this Kd less";
        case Flag::no_signal:
            return "no binding signal: the Kd of this replicate means nothing (flat data report \"20.0 nM\")";
        case Flag::bound_hit: return "the fit ran to its limit: no Kd was determined";
        case Flag::no_covariance: return "the fit could not say how precise Kd is";
        case Flag::few_replicates: return "the replicate interval is wide or missing; measure more replicates";
        case Flag::no_replicate_interval: return "no replicate interval can be given";
        case Flag::identical_replicates: return "the interval is a point; check for duplicated files";
        // "A factor of two" matches the default max_pkd_sd of 0.3, since 10^0.3 is about 2.0;
        // under another threshold the text stays the same.
        case Flag::replicates_disagree:
            return "replicates differ by more than a factor of two; look at them one by one";
        case Flag::residuals_not_normal:
            return "the averaged data deviate from the curve in a pattern; look at the residual figure";
        case Flag::normality_untested: return "no check of the fit's residuals exists";
        case Flag::intervals_disagree:
            return "the averaged curve and the replicates tell different stories; report the replicate interval";
        case Flag::target_not_determined:
            return "the titration cannot pin the active target (usual when Kd is far above it): report Kd with the "
                   "stated target instead";
        case Flag::hill_slope_not_one:
            return "the curve is steeper or shallower than a 1:1 curve without depletion: with EC50 near or below "
                   "the target concentration, target depletion alone makes 1:1 binding this steep (see whether "
                   "--model quadratic describes it); otherwise cooperativity, or an artefact such as aggregation or "
                   "ligand-induced changes; check before reading n as cooperativity";
        case Flag::other_model_fits_better:
            return "the model used describes the data clearly worse than another (named with the flag); look at "
                   "the curve and consider --model";
        case Flag::hill_slope_at_bound:
            return "the slope ran to its limit: n is not determined (a step or a sloping line); its interval means "
                   "nothing";
        case Flag::simpler_model_suffices:
            return "the data need no parameter beyond 1:1 binding at the stated target; --model quadratic gives the "
                   "same curve with a better determined Kd";
        case Flag::kd_not_bounded:
            return "the data cannot bound Kd on that side: quote it as a bound (\"Kd > low\" or \"Kd < high\"), "
                   "not as a value; titrate further";
    }
    return "";
}

// Copies what the record itself knows. The signal_* fields stay NaN and depletion_model stays
// true, because both depend on the group's model; assess_group sets them before calling
// replicate_flags.
ReplicateFacts replicate_facts(const ReplicateRecord& record) {
    ReplicateFacts facts;
    facts.kd = record.kd;
    facts.f_unbound = record.f_unbound;
    facts.f_bound = record.f_bound;
    facts.kd_se = record.kd_se;
    facts.amplitude_se = record.amplitude_se;
    facts.residual_rms = record.residual_rms;
    facts.max_conc_used = record.max_conc_used;
    facts.min_conc_used = record.min_conc_used;
    facts.kd_at_bound = record.kd_at_bound;
    facts.profile = record.profile.potency;
    return facts;
}

double signal_to_noise(double f_unbound, double f_bound, double residual_rms) {
    return std::abs(f_bound - f_unbound) / residual_rms;
}

// Checks run in enum order, so the result comes out in table order without sorting.
std::vector<Flag> replicate_flags(const ReplicateFacts& facts, double target_conc,
                                  const QualityThresholds& thresholds) {
    std::vector<Flag> flags;
    // A NaN signal_kd means that no separate 1:1 fit was supplied, so the range and signal checks
    // fall back on the replicate's own fit.
    const bool own_signal = std::isnan(facts.signal_kd);
    const double range_kd = own_signal ? facts.kd : facts.signal_kd;
    const double range_top = own_signal ? facts.max_conc_used : facts.signal_max_conc;
    // With the default fraction 0.5 and a top concentration of 1000 nM, a Kd of 600 nM is flagged
    // and one of 400 nM is not.
    if (range_kd > thresholds.kd_above_max_conc * range_top) flags.push_back(Flag::kd_above_range);
    // Unlike the check above, this one and the depletion check judge the fit's own kd even when
    // signal_kd is set.
    if (facts.kd < thresholds.kd_below_min_conc * facts.min_conc_used) flags.push_back(Flag::kd_below_range);
    if (facts.depletion_model && facts.kd < thresholds.kd_below_target * target_conc)
        flags.push_back(Flag::kd_below_depletion);
    const double snr = signal_to_noise(facts.f_unbound, facts.f_bound, facts.residual_rms);
    // Written as a negated >= so that a NaN ratio raises the flag too; a plain < would be false
    // for NaN and let it pass.
    if (!(snr >= thresholds.min_signal_to_noise)) flags.push_back(Flag::low_signal_to_noise);
    const double amplitude = std::abs(own_signal ? facts.f_bound - facts.f_unbound : facts.signal_amplitude);
    const double amplitude_se = own_signal ? facts.amplitude_se : facts.signal_amplitude_se;
    // The same negated form: a NaN amplitude or standard error counts as noise, and so does an
    // infinite standard error at a positive min_amplitude_z.
    const bool amplitude_is_noise = !(amplitude >= thresholds.min_amplitude_z * amplitude_se);
    // The tolerance is relative to KD_START. A Kd still sitting on its start value suggests that
    // the data gave the fit nothing to move it, so it is treated as no signal even if the
    // amplitude passes.
    const bool kd_never_moved = std::abs(range_kd - KD_START) <= KD_START_TOLERANCE * KD_START;
    if (amplitude_is_noise || kd_never_moved) flags.push_back(Flag::no_signal);
    if (facts.kd_at_bound) flags.push_back(Flag::bound_hit);
    if (!is_usable_se(facts.kd_se)) flags.push_back(Flag::no_covariance);
    // An interval that was not computed raises nothing; open ends count only when a profile
    // exists.
    if (facts.profile.computed() && !facts.profile.bounded()) flags.push_back(Flag::kd_not_bounded);
    return flags;
}

// With kept residuals -2, -1, 0, 1, 2 the median is 0 and the median absolute deviation 1, so the
// robust SD is 1.4826. At 3 SDs the limit is 4.45: a removed residual of 3 is counted, one of 6 is
// not.
std::size_t removals_without_cause(std::span<const double> used_residuals,
                                   std::span<const double> removed_residuals, double robust_sds) {
    std::vector<double> kept;
    for (double r : used_residuals) {
        if (std::isfinite(r)) kept.push_back(r);
    }
    // Needed before median_of, which would index outside an empty vector.
    if (kept.empty()) return 0;
    // Takes its argument by value, so the sort works on a copy. An even count averages the two
    // middle values.
    auto median_of = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t mid = v.size() / 2;
        return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    };
    const double centre = median_of(kept);
    std::vector<double> deviations;
    for (double r : kept) deviations.push_back(std::abs(r - centre));
    const double robust_sd = kMadToSd * median_of(deviations);
    std::size_t count = 0;
    for (double r : removed_residuals) {
        // When the robust SD is zero, a removed point counts only if its residual equals the
        // centre exactly.
        if (std::isfinite(r) && std::abs(r - centre) <= robust_sds * robust_sd) ++count;
    }
    return count;
}

std::vector<Flag> group_flags(const GroupFacts& facts, const QualityThresholds& thresholds) {
    const ReplicateInterval& interval = facts.interval;
    std::vector<Flag> flags;
    // The threshold is a signed int; clamping at 0 keeps a negative setting from turning into a
    // huge unsigned number that would flag every group.
    if (interval.k < static_cast<std::size_t>(std::max(thresholds.min_replicates, 0))) {
        flags.push_back(Flag::few_replicates);
    }
    if (!interval.computed()) flags.push_back(Flag::no_replicate_interval);
    if (interval.computed() && interval.pkd_sd == 0.0) flags.push_back(Flag::identical_replicates);
    // For k < 2 the SD is NaN and the comparison is false, so a missing SD does not count as
    // disagreement.
    if (interval.pkd_sd > thresholds.max_pkd_sd) flags.push_back(Flag::replicates_disagree);
    if (facts.shapiro_p < thresholds.normality_alpha) flags.push_back(Flag::residuals_not_normal);
    // A NaN p-value fails the comparison above, so at most one of the two normality flags is
    // raised.
    if (std::isnan(facts.shapiro_p)) flags.push_back(Flag::normality_untested);
    // Disagreement needs both containment tests to fail. With a reported 18 to 22 nM around 20 and
    // a replicate mean of 30, a replicate interval of 25 to 36 raises the flag, while 15 to 60
    // does not because it holds 20.
    if (facts.global_fit && interval.computed()) {
        const double kd_nm = facts.global_kd * 1e9;
        const bool reported_holds_replicate = facts.reported_low_nm <= interval.kd_nm && interval.kd_nm <= facts.reported_high_nm;
        const bool replicate_holds_global = interval.low_nm <= kd_nm && kd_nm <= interval.high_nm;
        if (!reported_holds_replicate && !replicate_holds_global) flags.push_back(Flag::intervals_disagree);
    }
    if (facts.global_fit && facts.global_kd_at_bound) flags.push_back(Flag::bound_hit);
    // The global_fit guard matters: without a fit the SE keeps its default 0.0, which is_usable_se
    // rejects, and the flag would be raised for a fit that does not exist.
    if (facts.global_fit && !is_usable_se(facts.global_kd_se)) flags.push_back(Flag::no_covariance);
    if (facts.profile.computed() && !facts.profile.bounded()) flags.push_back(Flag::kd_not_bounded);
    return flags;
}

// Collects pointers into the group's replicates and copies intervals out of them, so the result
// does not depend on the group's lifetime.
ConditionProfile condition_profile(const GroupRecord& group) {
    ConditionProfile out;
    std::vector<const ModelProfileIntervals*> series;
    for (const ReplicateRecord& r : group.replicates) {
        if (r.status == ReplicateStatus::ok) series.push_back(&r.profile);
    }
    if (series.empty()) return out;
    if (series.size() == 1) {
        out.source = ProfileSource::series;
        out.intervals = *series.front();
        return out;
    }
    out.source = ProfileSource::series_hull;
    // From the lowest low end to the highest high end; open where any series is.
    const auto hull = [&](auto member) {
        ProfileInterval h;
        for (const ModelProfileIntervals* s : series) {
            const ProfileInterval& i = (*s).*member;
            // One series without an interval voids the whole hull, since its range is unknown and
            // leaving it out would make the result look narrower than the data allow.
            if (!i.computed()) return ProfileInterval{};
            // The first series is taken over as it is; later ones widen it.
            if (!h.computed()) {
                h = i;
                continue;
            }
            // The open marks are merged before the ends, so a side that is open in one series
            // stays open and its end becomes NaN. For example, 5 to 50 joined with 8 to open gives
            // 5 to open.
            h.low_open = h.low_open || i.low_open;
            h.high_open = h.high_open || i.high_open;
            h.low = h.low_open ? ProfileInterval::kNaN : std::min(h.low, i.low);
            h.high = h.high_open ? ProfileInterval::kNaN : std::max(h.high, i.high);
            // The sums over the series (the hull has no profile of its own).
            h.minimum += i.minimum;
            h.threshold += i.threshold;
        }
        return h;
    };
    // The two parameters are merged separately, so one can lack a hull while the other has one.
    out.intervals.potency = hull(&ModelProfileIntervals::potency);
    out.intervals.second = hull(&ModelProfileIntervals::second);
    return out;
}

std::string_view profile_source_name(ProfileSource source) {
    switch (source) {
        case ProfileSource::none: return "";
        case ProfileSource::series: return "series";
        case ProfileSource::series_hull: return "series-hull";
    }
    return "";
}

// Arithmetic counterpart of replicate_interval, without logarithms. Values 0.9, 1.0 and 1.1 give
// mean 1.0 and half width 4.303 x 0.0577 = 0.248, so 0.752 to 1.248. With one value the mean is
// set and both ends stay NaN.
MeanInterval mean_interval(std::span<const double> values) {
    MeanInterval interval;
    interval.k = values.size();
    if (values.empty()) return interval;
    interval.mean = mean(values);
    if (interval.k < 2) return interval;
    const double half = student_t_isf(0.025, static_cast<double>(interval.k - 1)) * standard_error(values);
    interval.low = interval.mean - half;
    interval.high = interval.mean + half;
    return interval;
}

namespace {

// The flags of the models beyond 1:1 and of the model comparison.
ModelQuality assess_models(const GroupRecord& group, const QualityThresholds& thresholds,
                           std::vector<Flag>& flags) {
    ModelQuality quality;
    std::vector<double> seconds;
    bool second_at_bound = false;
    for (const ReplicateRecord& r : group.replicates) {
        // The second parameter is read from index 1, and records with fewer than four parameters
        // are left out here.
        if (r.status != ReplicateStatus::ok || r.model_params.size() < 4) continue;
        seconds.push_back(r.model_params[1]);
        second_at_bound = second_at_bound || r.second_at_bound;
    }
    if (group.model == SignalModel::quadratic_fitted_target) {
        // Fitted targets are concentrations in molar, so they go through the same log-scale
        // interval as Kd.
        quality.target = replicate_interval(seconds);
        // With the default span of 10, a target interval of 5 to 60 nM is too wide (60 > 50),
        // while 5 to 40 nM passes.
        const bool wide = quality.target.computed() && quality.target.high_nm > thresholds.max_target_span * quality.target.low_nm;
        if (second_at_bound || wide) flags.push_back(Flag::target_not_determined);
    }
    if (group.model == SignalModel::hill) {
        for (const ReplicateRecord& r : group.replicates)
            if (r.status == ReplicateStatus::ok && r.second_at_bound) ++quality.hill_n_at_bound;
        // The order of the operands protects the dereference: the optional global fit is read only
        // after it is known to exist.
        quality.global_hill_n_at_bound = group.ok && group.global_fit &&
                                         hill_slope_at_bound(group.global_fit->second);
        if (quality.hill_n_at_bound > 0 || quality.global_hill_n_at_bound) flags.push_back(Flag::hill_slope_at_bound);
        quality.hill_n = mean_interval(seconds);
        // Slopes of one value (copies of one file) give a point, not an
        // interval: no evidence about n (IDENTICAL_REPLICATES says why).
        const bool spread = quality.hill_n.high > quality.hill_n.low;
        // The whole interval must clear the tolerance band: 1.06 to 1.30 raises the flag, 1.03 to
        // 1.30 does not.
        if (quality.hill_n.k >= 2 && spread &&
            (quality.hill_n.low > 1.0 + HILL_SLOPE_TOLERANCE || quality.hill_n.high < 1.0 - HILL_SLOPE_TOLERANCE))
            flags.push_back(Flag::hill_slope_not_one);
    }
    std::vector<ReplicateAiccs> compared;
    for (const ReplicateRecord& r : group.replicates)
        if (r.status == ReplicateStatus::ok) compared.push_back(ReplicateAiccs{r.aiccs, r.comparison_points});
    // Fitted replicates alone take part in the vote, each with its own AICc values and number of
    // comparison points.
    quality.better_model = replicate_majority_better(compared, group.model, thresholds.other_model_aicc);
    // The two conclusions exclude each other: a simpler model is suggested only when no other
    // model fits clearly better.
    if (quality.better_model) {
        flags.push_back(Flag::other_model_fits_better);
    } else if (group.model != SignalModel::quadratic && group.model_choice.preferred == SignalModel::quadratic) {
        flags.push_back(Flag::simpler_model_suffices);
    }
    return quality;
}

}  // namespace

// Flags from three sources (replicates, group, models) end in one list. The per-replicate vectors
// are filled in the same pass, before the group facts that depend on the pooled Kd values.
GroupQuality assess_group(const GroupRecord& group, double target_conc, const QualityThresholds& thresholds) {
    GroupQuality quality;
    std::vector<double> kds;
    std::vector<Flag> raised;
    for (const ReplicateRecord& r : group.replicates) {
        // Declared outside the status check so that a replicate that was not fitted still adds an
        // empty list and a zero count, keeping both vectors aligned with group.replicates.
        std::vector<Flag> flags;
        std::size_t without_cause = 0;
        if (r.status == ReplicateStatus::ok) {
            kds.push_back(r.kd);
            ReplicateFacts facts = replicate_facts(r);
            facts.depletion_model = group.model != SignalModel::hill;
            // Under the quadratic model the replicate's own fit is used. For the other models the
            // comparison fit replaces it in the range and signal checks, provided that its Kd
            // exists.
            if (group.model != SignalModel::quadratic && !std::isnan(r.compared_kd)) {
                facts.signal_kd = r.compared_kd;
                facts.signal_amplitude = r.compared_amplitude;
                facts.signal_amplitude_se = r.compared_amplitude_se;
                facts.signal_max_conc = r.compared_max_conc;
            }
            // Depletion is set by the target actually present: under the
            // fitted-target model, the replicate's own fitted target.
            const bool fitted_target = group.model == SignalModel::quadratic_fitted_target &&
                                       r.model_params.size() == 4 && r.model_params[1] > 0.0;
            flags = replicate_flags(facts, fitted_target ? r.model_params[1] : target_conc, thresholds);
            // replicate_flags receives no second parameter, so the slope's bound is checked here,
            // before the flags are counted and pooled.
            if (group.model == SignalModel::hill && r.second_at_bound) flags.push_back(Flag::hill_slope_at_bound);
            without_cause = removals_without_cause(r.used_residuals, r.removed_residuals, thresholds.removal_robust_sd);
            if (!flags.empty()) ++quality.replicates_flagged;
            raised.insert(raised.end(), flags.begin(), flags.end());
        }
        quality.removed_without_cause_total += without_cause;
        quality.removed_without_cause.push_back(without_cause);
        quality.replicate_flags.push_back(std::move(flags));
    }
    quality.interval = replicate_interval(kds);

    GroupFacts facts;
    facts.interval = quality.interval;
    // A group that did not complete leaves global_fit false and the reported limits NaN, so
    // group_flags skips the checks on the global fit.
    if (group.ok && group.global_fit) {
        const GlobalFitResult& fit = *group.global_fit;
        facts.global_fit = true;
        facts.global_kd = fit.glob_kd;
        facts.global_kd_se = fit.kd_error;
        facts.global_kd_at_bound = group.global_kd_at_bound;
        facts.reported_low_nm = quality.reported_low_nm = fit.ci_95_lower * 1e9;
        facts.reported_high_nm = quality.reported_high_nm = fit.ci_95_upper * 1e9;
    }
    // Without residual statistics shapiro_p keeps its NaN default, which group_flags turns into
    // normality_untested.
    if (group.ok && group.residual_stats) facts.shapiro_p = group.residual_stats->shapiro_pvalue;
    const ConditionProfile profile = condition_profile(group);
    quality.profile_source = profile.source;
    quality.profile = profile.intervals;
    facts.profile = profile.intervals.potency;
    std::vector<Flag> flags = group_flags(facts, thresholds);
    flags.insert(flags.end(), raised.begin(), raised.end());
    quality.model = assess_models(group, thresholds, flags);
    // Sorting and erasing wait until every source has contributed. A bound_hit from two replicates
    // and the global fit then appears once, in table order, while replicate_flags still shows
    // which replicates raised it.
    std::sort(flags.begin(), flags.end());
    flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
    quality.flags = std::move(flags);
    return quality;
}

}  // namespace mst
