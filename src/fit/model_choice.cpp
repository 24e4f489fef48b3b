/*
 * Fits three candidate curves to the same points and turns their AICc values into a verdict, for
 * one replicate or counted over several. compared_fits gives one value per model, NaN where there
 * is none; choose_model judges one such set, count_choices lets each complete set vote through it,
 * and replicate_majority_better measures rivals against the model in use. Summed values settle
 * ties in those counts. comparison_mask picks points, so its result has to be applied before
 * fitting.
 */
#include "fit/model_choice.hpp"

#include <algorithm>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/curve_fit.hpp"
#include "fit/model_robust_fit.hpp"
#include "fit/robust_fit.hpp"

namespace mst {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The order matters: choose_model and the tie-breaks by sum replace a candidate on a strictly
// lower value, so the earlier entry keeps an exact tie.
constexpr SignalModel kModels[] = {SignalModel::quadratic, SignalModel::quadratic_fitted_target,
                                   SignalModel::hill};

}  // namespace

ComparedFits compared_fits(std::span<const double> x, std::span<const double> y, double stated_target) {
    ComparedFits compared;
    for (SignalModel model : kModels) {
        double value = kNan;
        try {
            ModelFit fit = fit_model(model, x, y, stated_target);
            // Read before fit is moved from. If this throws a caught type, value stays NaN and the
            // slot in fits stays empty, so the two agree.
            value = aicc(fit);
            compared.fits[model_index(model)] = std::move(fit);
        } catch (const FitError&) {
            // A model that cannot be fitted here has no AICc: the comparison
            // leaves it out, and the replicate keeps its own fit.
        } catch (const std::logic_error&) {
            // So does one whose search cannot even be set up (a grid the
            // stated target makes impossible).
        }
        compared.aiccs[model_index(model)] = value;
    }
    return compared;
}

ModelAiccs model_aiccs(std::span<const double> x, std::span<const double> y, double stated_target) {
    return compared_fits(x, y, stated_target).aiccs;
}

ModelAiccs summed_aiccs(std::span<const ModelAiccs> replicates) {
    ModelAiccs sums{};
    bool any = false;
    for (const ModelAiccs& r : replicates) {
        // Every model is judged on the same replicates, or the sums could
        // not be compared: a replicate one model lacks a value for counts
        // for none.
        if (std::any_of(r.begin(), r.end(), [](double v) { return std::isnan(v); })) continue;
        for (std::size_t m = 0; m < SIGNAL_MODEL_COUNT; ++m) sums[m] += r[m];
        any = true;
    }
    // Left at zero, the sums would look like three equal results, and choose_model would prefer
    // quadratic without data.
    if (!any) sums.fill(kNan);
    return sums;
}

ModelChoice choose_model(const ModelAiccs& sums) {
    ModelChoice choice;
    std::optional<SignalModel> lowest;
    for (SignalModel model : kModels) {
        const double v = sums[model_index(model)];
        if (std::isnan(v)) continue;
        if (!lowest || v < sums[model_index(*lowest)]) lowest = model;
    }
    if (!lowest) {
        choice.distinguishable = false;
        return choice;
    }
    const double quadratic = sums[model_index(SignalModel::quadratic)];
    // With quadratic at 50, a lowest sum of 48.5 is not below 48 and quadratic is kept; 47.9 wins.
    // A NaN for quadratic skips the margin.
    if (*lowest != SignalModel::quadratic && !std::isnan(quadratic) &&
        !(sums[model_index(*lowest)] < quadratic - PREFER_COMPLEX_MARGIN)) {
        choice.preferred = SignalModel::quadratic;
    } else {
        choice.preferred = lowest;
    }
    // The depletion bend shows: hill fits clearly worse than the fitted
    // target (a NaN or two infinite sums fail the test).
    const double hill_worse_by =
        sums[model_index(SignalModel::hill)] - sums[model_index(SignalModel::quadratic_fitted_target)];
    // Both branches above set preferred, so it can be dereferenced. Sums of 40, 42 and 53 keep
    // quadratic, and hill trails the fitted target by 11, more than 10: distinguishable.
    choice.distinguishable = *choice.preferred != SignalModel::quadratic || hill_worse_by > DISTINGUISH_MARGIN;
    return choice;
}

std::vector<bool> comparison_mask(std::span<const double> x, std::span<const double> y, double stated_target,
                                  int max_outliers, OutlierRule rule) {
    std::vector<bool> mask(x.size(), true);
    if (rule == OutlierRule::none || max_outliers <= 0 || x.empty()) return mask;
    std::vector<bool> dropped_by_all(x.size(), true);
    const RobustFitSettings settings{stated_target, max_outliers, OutlierRule::studentized};
    for (SignalModel model : kModels) {
        std::optional<ModelRobustFit> fit;
        try {
            fit = find_best_model_fit(model, x, y, settings);
        } catch (const FitError&) {
        }
        // A search that failed drops nothing, and so leaves every point in.
        if (!fit) return mask;
        // True in a fit's mask means kept, so this intersects the dropped sets: if the models drop
        // points {3, 7}, {7} and {2, 7}, just 7 stays marked.
        for (std::size_t i = 0; i < x.size(); ++i) dropped_by_all[i] = dropped_by_all[i] && !fit->mask[i];
    }
    for (std::size_t i = 0; i < x.size(); ++i) mask[i] = !dropped_by_all[i];
    return mask;
}

// n must exceed k + 1, or the divisor is zero or negative. For n = 16, k = 3 gives 6 + 24/12 = 8
// and k = 4 gives 8 + 40/11 = 11.64.
double aicc_penalty(std::size_t n, int k) {
    const double kd = k;
    return 2.0 * kd + 2.0 * kd * (kd + 1.0) / (static_cast<double>(n) - kd - 1.0);
}

namespace {

bool complete(const ModelAiccs& values) {
    return std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

ModelChoice count_choices(std::span<const ModelAiccs> replicates) {
    std::array<std::size_t, SIGNAL_MODEL_COUNT> votes{};
    std::size_t counted = 0, bend_shown = 0;
    std::vector<ModelAiccs> compared;
    for (const ModelAiccs& r : replicates) {
        if (!complete(r)) continue;
        const ModelChoice own = choose_model(r);
        if (!own.preferred) continue;
        ++counted;
        ++votes[model_index(*own.preferred)];
        if (r[model_index(SignalModel::hill)] - r[model_index(SignalModel::quadratic_fitted_target)] >
            REPLICATE_BEND_MARGIN)
            ++bend_shown;
        compared.push_back(r);
    }
    ModelChoice choice;
    if (counted == 0) {
        choice.distinguishable = false;
        return choice;
    }
    const ModelAiccs sums = summed_aiccs(compared);
    const std::size_t most = *std::max_element(votes.begin(), votes.end());
    for (SignalModel model : kModels) {
        // Votes of 2, 0, 2 go to quadratic; votes of 1, 2, 2 leave the last two tied, and the
        // lower sum decides.
        if (votes[model_index(model)] != most) continue;
        if (!choice.preferred) {
            choice.preferred = model;  // quadratic first: a tie with it goes to it
        } else if (*choice.preferred != SignalModel::quadratic &&
                   sums[model_index(model)] < sums[model_index(*choice.preferred)]) {
            choice.preferred = model;
        }
    }
    // Doubling avoids integer division and demands a strict majority: 2 of 4 is not enough, 3 of 4
    // is.
    choice.distinguishable = *choice.preferred != SignalModel::quadratic || 2 * bend_shown > counted;
    return choice;
}

bool fits_better(const ReplicateAiccs& replicate, SignalModel other, SignalModel used, double margin) {
    const double own = replicate.aiccs[model_index(used)];
    double value = replicate.aiccs[model_index(other)];
    if (std::isnan(own) || std::isnan(value)) return false;
    // On 16 points, charging 4 parameters instead of 3 adds 3.64: a simpler model at 60 against 72
    // for the used one counts as 63.64, not below 62, so at margin 10 it does not win.
    const int k_other = model_parameter_count(other), k_used = model_parameter_count(used);
    // A simpler model is charged the parameters of the one used: only its fit counts.
    if (k_other < k_used)
        value += aicc_penalty(replicate.points, k_used) - aicc_penalty(replicate.points, k_other);
    return value < own - margin;
}

std::optional<SignalModel> replicate_majority_better(std::span<const ReplicateAiccs> replicates, SignalModel used,
                                                     double margin) {
    std::array<std::size_t, SIGNAL_MODEL_COUNT> wins{};
    std::size_t counted = 0;
    std::vector<ModelAiccs> compared;
    for (const ReplicateAiccs& r : replicates) {
        if (!complete(r.aiccs)) continue;
        ++counted;
        compared.push_back(r.aiccs);
        // Unlike a vote, one replicate can credit two models here, so both may pass the majority
        // test below.
        for (SignalModel model : kModels)
            if (model != used && fits_better(r, model, used, margin)) ++wins[model_index(model)];
    }
    const ModelAiccs sums = summed_aiccs(compared);
    std::optional<SignalModel> better;
    for (SignalModel model : kModels) {
        const std::size_t w = wins[model_index(model)];
        // With no complete replicate this is 0 <= 0 for each rival, so nothing is returned and the
        // NaN sums are not compared.
        if (model == used || 2 * w <= counted) continue;
        const std::size_t best = better ? wins[model_index(*better)] : 0;
        if (!better || w > best || (w == best && sums[model_index(model)] < sums[model_index(*better)]))
            better = model;
    }
    return better;
}

}  // namespace mst
