#pragma once
// Which of the three signal models (fit/model_fit.hpp) the points support
// best, by the small-sample Akaike criterion: each model is fitted to the
// same points of a replicate (comparison_mask: the same points whatever model
// the analysis uses), each replicate gives its own verdict, and a condition's
// verdict is the one most of its replicates give (count_choices,
// replicate_majority_better). AICc rewards fit and charges for parameters; it
// says which curve describes the points best, not which mechanism made them.
//
// Why replicates are counted rather than their AICc summed: every replicate
// has its own signal levels, and its own target or slope under the
// four-parameter models, so a sum charges the extra parameter once per
// replicate and adds up chance differences between two equally good curves.
// Either grows with the number of replicates whatever the data show (on 1:1
// data fitted with a free target, a sum 10 below the free target's is reached
// by the parameter charge alone at 3 to 5 replicates). A count asks each
// replicate the same question at the same strength; with more replicates a
// chance verdict becomes rarer, a real one surer.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "fit/model_fit.hpp"
#include "fit/outlier_rule.hpp"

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
// The OTHER_MODEL_FITS_BETTER flag: in a replicate, another model's AICc is
// lower than that of the model used by more than this (fits_better).
inline constexpr double OTHER_MODEL_MARGIN = 10.0;

// AICc of each model fitted to x, y (the stated target for the two 1:1
// models); NaN for a model whose fit fails or has too few points for AICc.
ModelAiccs model_aiccs(std::span<const double> x, std::span<const double> y, double stated_target);

// The three fits behind model_aiccs, indexed by SignalModel (nothing where a
// fit failed), and their AICc.
struct ComparedFits {
    std::array<std::optional<ModelFit>, SIGNAL_MODEL_COUNT> fits;
    ModelAiccs aiccs = no_aiccs();
};
ComparedFits compared_fits(std::span<const double> x, std::span<const double> y, double stated_target);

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
// too small to beat quadratic. choose_model applies it to one set of AICc
// values; a condition's verdict counts its replicates instead (count_choices,
// with REPLICATE_BEND_MARGIN), and the rates measured for that rule are in
// the README ("Which model the data support").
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

// The points of one replicate on which the three models are compared (true =
// compared): all of them under OutlierRule::none; under the other rules a
// point is left out only when the studentized search (fit/model_robust_fit.hpp,
// at most max_outliers points) of every one of the three models drops it. A
// point one model calls an outlier and another needs (a curve the wrong model
// cannot follow leaves large residuals just there) stays: no model's verdict
// rests on dropping the points that tell against it, and the set does not
// depend on the model the analysis uses. A search that fails drops nothing.
std::vector<bool> comparison_mask(std::span<const double> x, std::span<const double> y, double stated_target,
                                  int max_outliers, OutlierRule rule);

// Penalty of AICc for k parameters on n points: 2k + 2k(k + 1) / (n - k - 1).
double aicc_penalty(std::size_t n, int k);

// One replicate's part in the comparison: each model's AICc on the
// comparison points and their number.
struct ReplicateAiccs {
    ModelAiccs aiccs = no_aiccs();
    std::size_t points = 0;
};

// A replicate shows the depletion bend when its hill AICc lies above its
// fitted-target AICc by more than this (positive evidence; the strength
// comes from the count, as for the preference, whose margin this is).
inline constexpr double REPLICATE_BEND_MARGIN = PREFER_COMPLEX_MARGIN;

// A condition's verdict counted over its replicates (those with a value for
// every model): each replicate's preferred model by choose_model on its own
// AICc; the condition prefers the model most replicates prefer (a tie goes
// to quadratic, else to the lower summed AICc). The models are told apart
// (`distinguishable`) when the preferred model is not quadratic, or when more
// than half of the replicates show the depletion bend (REPLICATE_BEND_MARGIN).
// Nothing preferred when no replicate has all three values.
ModelChoice count_choices(std::span<const ModelAiccs> replicates);

// Whether `other` fits one replicate better than `used` by more than margin
// beyond what parameters explain: a model with at least as many parameters
// must have the lower AICc by more than margin (its extra parameters
// charged); a model with fewer must win by more than margin when charged as
// many parameters as `used` (its fit alone, not its economy). False where
// either value is not a number.
bool fits_better(const ReplicateAiccs& replicate, SignalModel other, SignalModel used, double margin);

// The model that fits better than `used` (fits_better) in more than half of
// the replicates that have a value for every model; the one with the most
// such replicates (a tie: the lower summed AICc over those replicates).
// Nothing when none does.
std::optional<SignalModel> replicate_majority_better(std::span<const ReplicateAiccs> replicates, SignalModel used,
                                                     double margin = OTHER_MODEL_MARGIN);

}  // namespace mst
