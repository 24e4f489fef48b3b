#include "run/comparison_ahead.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/settings.hpp"
#include "compare/comparison_figure.hpp"
#include "compare/comparison_plot.hpp"

namespace mst {

ComparisonAhead::ComparisonAhead(FigureQueue* queue, std::int64_t rank, std::string output_dir,
                                 std::optional<std::uint64_t> seed, bool screen_copy)
    : ahead_(queue, rank), output_dir_(std::move(output_dir)), seed_(seed) {
    if (screen_copy) ahead_.want_screen_copy(COMPARISON_FIGURE_BASE_NAME, OVERVIEW_IMAGE_WIDTH);
}

std::size_t ComparisonAhead::expect(const std::string& name) {
    std::lock_guard lock(mutex_);
    groups_.push_back({name, std::nullopt, false});
    return groups_.size() - 1;
}

void ComparisonAhead::tell(std::size_t index, const std::vector<double>* kds) {
    std::lock_guard lock(mutex_);
    Group& g = groups_.at(index);
    if (g.told) return;
    g.told = true;
    if (kds != nullptr && !kds->empty()) g.kds = *kds;
    draw_when_known();
}

void ComparisonAhead::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    draw_when_known();
}

FiguresAhead& ComparisonAhead::figures_for(const GroupResults& results) {
    std::lock_guard lock(mutex_);
    if (!drawn_for_ || *drawn_for_ != results) ahead_.forget(output_dir_, COMPARISON_FIGURE_BASE_NAME);
    return ahead_;
}

void ComparisonAhead::draw_when_known() {
    if (!ahead_.enabled() || !closed_ || drawn_for_) return;
    if (!std::all_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.told; })) return;
    // As the driver stores them: in folder order, a name met again keeping its place.
    GroupResults results;
    for (const Group& g : groups_) {
        if (g.kds) store_group_result(results, g.name, *g.kds);
    }
    drawn_for_ = results;
    if (results.size() < 2) return;
    try {
        ahead_.draw(output_dir_, COMPARISON_FIGURE_BASE_NAME, comparison_figure(results, seed_));
    } catch (const std::exception&) {
        // Nothing drawn ahead: the comparison meets the same failure where
        // it builds the figure, and reports it there.
    }
}

}  // namespace mst
