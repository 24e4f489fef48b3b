#pragma once
// Which of the three signal models (fit/model_fit.hpp) the points support
// best, by the small-sample Akaike criterion: each model is fitted to the
// same points; over the replicates of a condition the AICc values are summed.
// AICc rewards fit and charges for parameters; it says which curve describes
// the points best, not which mechanism made them.

#include <array>
#include <limits>
#include <optional>
#include <span>

#include "fit/model_fit.hpp"

namespace mst {

inline constexpr std::size_t SIGNAL_MODEL_COUNT = 3;

// One value per model, indexed by SignalModel (quadratic, fitted target, hill).
using ModelAiccs = std::array<double, SIGNAL_MODEL_COUNT>;

inline std::size_t model_index(SignalModel model) { return static_cast<std::size_t>(model); }

// Every value NaN: nothing fitted yet.
inline ModelAiccs no_aiccs() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
}

// A model with more parameters is preferred over quadratic only when its
// summed AICc is lower by more than this.
inline constexpr double PREFER_COMPLEX_MARGIN = 2.0;
// The OTHER_MODEL_FITS_BETTER flag: another model's summed AICc is lower than
// that of the model used by more than this.
inline constexpr double OTHER_MODEL_MARGIN = 10.0;

// AICc of each model fitted to x, y (the stated target for the two 1:1
// models); NaN for a model whose fit fails or has too few points for AICc.
ModelAiccs model_aiccs(std::span<const double> x, std::span<const double> y, double stated_target);

// Sum over the replicates on which every model has a value (a replicate
// with too few points for one model's AICc counts for none, so that the
// sums compare the models on the same data); all NaN when no replicate has
// all three.
ModelAiccs summed_aiccs(std::span<const ModelAiccs> replicates);

// The two four-parameter models bend the 1:1 curve in two different ways:
// quadratic-fitted-target by the depletion of the target, hill by the slope
// n. Where the target lies far below Kd, the depletion does not show: the 1:1
// curve, hill with n = 1 and the 1:1 curve of any small target are one curve
// c / (Kd + c). With quadratic preferred, what can set the 1:1 model apart
// from a Hill curve is that bend: the data show it when hill (which cannot
// make it) fits clearly worse than the fitted target (which can). Both have
// four parameters, so their AICc differ by fit alone. "Clearly" is
// DISTINGUISH_MARGIN, the margin of strong evidence in AICc practice (the
// worse model then has essentially no support), the one OTHER_MODEL_MARGIN
// uses. Hill fitting better than the fitted target while quadratic is still
// preferred is no evidence either way: its slope bought a chance improvement
// too small to beat quadratic. (Simulated, bench_models: not distinguishable
// in 99 % of 1:1 conditions with Kd 100 to 1000 times the target and in 98 %
// of Hill n = 1 conditions with EC50 5 to 25 times the target; distinguishable
// in more than 99 % of conditions with Kd below the target.)
inline constexpr double DISTINGUISH_MARGIN = 10.0;

struct ModelChoice {
    // The model with the lowest sum, except that fitted-target or hill must
    // beat quadratic by more than PREFER_COMPLEX_MARGIN; nothing when no sum
    // is a number.
    std::optional<SignalModel> preferred;
    // False when the models cannot be told apart on these points (see
    // DISTINGUISH_MARGIN): the preferred model is quadratic and hill's sum
    // does not exceed the fitted-target model's by more than
    // DISTINGUISH_MARGIN (or one of them is not a number); false too when
    // nothing is preferred.
    bool distinguishable = true;
};
ModelChoice choose_model(const ModelAiccs& sums);

// The model whose sum is lowest among those below `used`'s by more than
// margin; nothing when none is (or `used`'s sum is not a number).
std::optional<SignalModel> better_model(const ModelAiccs& sums, SignalModel used,
                                        double margin = OTHER_MODEL_MARGIN);

}  // namespace mst
