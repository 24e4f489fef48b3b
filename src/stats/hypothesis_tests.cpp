/*
 * Computes p-values for differences between group means: both tests reduce the samples to sums of
 * squares and take an upper-tail probability from the distribution functions. Constant groups are
 * settled first by exact comparison, so that a zero spread never depends on rounding.
 */
#include "stats/hypothesis_tests.hpp"

#include <cmath>
#include <limits>

#include "stats/descriptive.hpp"
#include "stats/distributions.hpp"

namespace mst {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sum of squared deviations from the mean; exactly 0 for identical values.
double sum_of_squares(std::span<const double> values) {
    if (all_equal(values)) return 0.0;
    const double m = mean(values);
    double ss = 0.0;
    for (double v : values) ss += (v - m) * (v - m);
    return ss;
}

}  // namespace

double pooled_t_test_pvalue(std::span<const double> a, std::span<const double> b) {
    const double na = static_cast<double>(a.size());
    const double nb = static_cast<double>(b.size());
    const double df = na + nb - 2.0;
    // Emptiness is tested separately because df alone can miss it: sizes 0 and 3 give df = 1.
    if (a.empty() || b.empty() || !(df > 0.0)) return kNaN;

    // Zero pooled variance: both groups internally identical.
    if (all_equal(a) && all_equal(b)) {
        if (std::isnan(a.front()) || std::isnan(b.front())) return kNaN;
        return a.front() != b.front() ? 0.0 : kNaN;
    }

    const double pooled_var = (sum_of_squares(a) + sum_of_squares(b)) / df;
    // For {1, 2, 3} and {2, 3, 4}, pooled_var = (2 + 2) / 4 = 1 and t = -1 / sqrt(2/3), about
    // -1.22; the two-sided p-value needs only its magnitude.
    const double t = (mean(a) - mean(b)) / std::sqrt(pooled_var * (1.0 / na + 1.0 / nb));
    return 2.0 * student_t_sf(std::fabs(t), df);
}

AnovaResult one_way_anova(const std::vector<std::vector<double>>& groups) {
    const std::size_t k = groups.size();
    std::size_t total = 0;
    bool identical_within = true;
    for (const auto& g : groups) {
        total += g.size();
        identical_within = identical_within && all_equal(g);
    }
    if (k < 2 || total <= k) return {kNaN, kNaN};

    if (identical_within) {
        // Each group is constant here, so its first value stands for all of it; an empty group
        // also counts as constant and adds nothing.
        std::vector<double> firsts;
        for (const auto& g : groups) {
            if (!g.empty()) firsts.push_back(g.front());
        }
        if (all_equal(firsts)) return {kNaN, kNaN};
        return {kInf, 0.0};
    }

    double grand_sum = 0.0;
    for (const auto& g : groups) {
        for (double v : g) grand_sum += v;
    }
    const double grand_mean = grand_sum / static_cast<double>(total);

    double ssb = 0.0;
    double ssw = 0.0;
    for (const auto& g : groups) {
        if (g.empty()) continue;
        const double m = mean(g);
        ssb += static_cast<double>(g.size()) * (m - grand_mean) * (m - grand_mean);
        ssw += sum_of_squares(g);
    }
    const double df_between = static_cast<double>(k - 1);
    const double df_within = static_cast<double>(total - k);
    // The two samples of the t-test example give ssb = 1.5, ssw = 4 and f = 1.5 / (4 / 4) = 1.5,
    // the square of that t.
    const double f = (ssb / df_between) / (ssw / df_within);
    return {f, fisher_f_sf(f, df_between, df_within)};
}

}  // namespace mst
