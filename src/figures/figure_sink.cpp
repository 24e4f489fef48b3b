#include "figures/figure_sink.hpp"

namespace mst {

void FigureSink::want_copy(const FigurePlan& plan) {
    if (plan.on_overview && copy_width_ > 0) figures_.want_screen_copy(plan.name, copy_width_);
}

void FigureSink::ahead(const std::vector<FigurePlan>& plans) {
    if (!figures_.enabled()) return;
    for (const FigurePlan& plan : plans) {
        want_copy(plan);
        figures_.draw(plan.folder, plan.name, plan.build);
    }
}

bool FigureSink::save(const FigurePlan& plan) {
    want_copy(plan);
    return figures_.save(plan.folder, plan.name, plan.build);
}

}  // namespace mst
