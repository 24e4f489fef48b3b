#pragma once
// The figures of one group, each described once: the residual figure of the
// global fit and one binding superplot per colour theme. The group's writer
// saves them in this order; a parallel run hands the same plans to the
// drawing queue as soon as the group's analysis is done.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figure_sink.hpp"
#include "group/group_analysis.hpp"
#include "group/group_settings.hpp"

namespace mst {

struct GroupFigurePlans {
    std::optional<FigurePlan> residual;  // once the global fit was made
    std::vector<FigurePlan> superplots;  // one per theme, in theme order, for a completed group
    // Every plan, in the order the figures are saved.
    std::vector<FigurePlan> all() const;
};

// The plans of the group's figures in output_dir: none without figures
// (draw_figures false). The overview page shows the residual figure and the
// superplot in the overview theme.
GroupFigurePlans group_figure_plans(const GroupResult& result, const std::string& output_dir,
                                    const GroupOutputSettings& settings);

}  // namespace mst
