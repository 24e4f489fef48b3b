#include "fit/model_choice.hpp"

#include <algorithm>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fit/curve_fit.hpp"

namespace mst {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr SignalModel kModels[] = {SignalModel::quadratic, SignalModel::quadratic_fitted_target,
                                   SignalModel::hill};

}  // namespace

ModelAiccs model_aiccs(std::span<const double> x, std::span<const double> y, double stated_target) {
    ModelAiccs values;
    for (SignalModel model : kModels) {
        double value = kNan;
        try {
            value = aicc(fit_model(model, x, y, stated_target));
        } catch (const FitError&) {
            // A model that cannot be fitted here has no AICc: the comparison
            // leaves it out, and the replicate keeps its own fit.
        } catch (const std::logic_error&) {
            // So does one whose search cannot even be set up (a grid the
            // stated target makes impossible).
        }
        values[model_index(model)] = value;
    }
    return values;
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
    choice.distinguishable = *choice.preferred != SignalModel::quadratic || hill_worse_by > DISTINGUISH_MARGIN;
    return choice;
}

std::optional<SignalModel> better_model(const ModelAiccs& sums, SignalModel used, double margin) {
    const double own = sums[model_index(used)];
    if (std::isnan(own)) return std::nullopt;
    std::optional<SignalModel> better;
    for (SignalModel model : kModels) {
        const double v = sums[model_index(model)];
        if (model == used || std::isnan(v) || !(v < own - margin)) continue;
        if (!better || v < sums[model_index(*better)]) better = model;
    }
    return better;
}

}  // namespace mst
