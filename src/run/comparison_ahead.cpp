#include "run/comparison_ahead.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "compare/comparison_figure.hpp"
#include "compare/comparison_plot.hpp"

namespace mst {

ComparisonAhead::ComparisonAhead(FigureQueue* queue, std::int64_t rank, std::string output_dir,
                                 std::optional<std::uint64_t> seed, int screen_copy_width)
    : figures_(queue, rank, screen_copy_width), output_dir_(std::move(output_dir)), seed_(seed) {}

ComparisonAhead::~ComparisonAhead() {
    std::unique_lock lock(mutex_);
    drawn_.wait(lock, [this] { return !handing_in_; });
}

std::size_t ComparisonAhead::expect(const std::string& name) {
    std::lock_guard lock(mutex_);
    groups_.push_back({name, std::nullopt, false});
    return groups_.size() - 1;
}

void ComparisonAhead::tell(std::size_t index, const std::vector<double>* kds) {
    std::optional<GroupResults> known;
    {
        std::lock_guard lock(mutex_);
        Group& g = groups_.at(index);
        if (g.told) return;
        g.told = true;
        // A group that did not complete tells nullptr.
        if (kds != nullptr && enters_comparison(true, *kds)) g.kds = *kds;
        known = take_if_known();
    }
    if (known) draw(*known);
}

void ComparisonAhead::close() {
    std::optional<GroupResults> known;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        known = take_if_known();
    }
    if (known) draw(*known);
}

FigureSink& ComparisonAhead::figures_for(const GroupResults& results) {
    std::unique_lock lock(mutex_);
    drawn_.wait(lock, [this] { return !handing_in_; });
    if (handed_in_ && (!drawn_for_ || *drawn_for_ != results)) figures_.forget(*handed_in_);
    return figures_;
}

std::optional<GroupResults> ComparisonAhead::take_if_known() {
    if (!figures_.draws_ahead() || !closed_ || drawn_for_) return std::nullopt;
    if (!std::all_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.told; })) return std::nullopt;
    // As the driver stores them: in folder order, a name met again keeping its place.
    GroupResults results;
    for (const Group& g : groups_) {
        if (g.kds) store_group_result(results, g.name, *g.kds);
    }
    drawn_for_ = results;
    if (results.size() < 2) return std::nullopt;
    handing_in_ = true;
    return results;
}

void ComparisonAhead::draw(const GroupResults& results) {
    // Only this thread uses figures_ until handing_in_ is cleared. The
    // figure is built on a drawing thread; a failure to build it is met
    // where the comparison saves it, as if built there.
    handed_in_ = comparison_figure_plan(results, output_dir_, seed_);
    figures_.ahead({*handed_in_});
    {
        std::lock_guard lock(mutex_);
        handing_in_ = false;
    }
    drawn_.notify_all();
}

}  // namespace mst
