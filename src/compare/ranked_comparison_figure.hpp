#pragma once
// The comparison figure of a screen: beyond MAX_BRACKETED_CONDITIONS
// conditions the box plot with its significance brackets can no longer be
// drawn at 600 dpi (it grows 1.5 inches a condition, the brackets with the
// square of the conditions) nor read. A screen's figure ranks the conditions
// instead: one column per condition, strongest binder (highest mean pKd)
// first, with its replicate pKd values as small points and its mean ± SD;
// every condition named below its column. The pairwise tests are in the
// comparison report (and the run's pairwise table), not in the figure.

#include <cstddef>

#include "compare/comparison_layout.hpp"
#include "plot/figure.hpp"

namespace mst {

// The most conditions the box plot with brackets shows: at 1.5 inches a
// condition, 36 are the widest that fit a 600-dpi image.
inline constexpr std::size_t MAX_BRACKETED_CONDITIONS = 36;

// Conditions in rank order: indices into layout.group_names, highest mean
// pKd first (ties in group order); conditions without values last.
std::vector<std::size_t> pkd_rank_order(const ComparisonLayout& layout);

// The ranked figure of `layout`, laid out.
plot::Figure build_ranked_comparison_figure(const ComparisonLayout& layout);

}  // namespace mst
