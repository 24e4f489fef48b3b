#pragma once
// The comparison figure of a multi-group run, drawn ahead.
//
// Each group's replicate Kd values are known a few milliseconds after its
// fits, long before its figures are drawn. Once every group of the run has
// told its values (or that it will store none), the results the comparison
// will be given are known, and its figure goes to the drawing queue, after
// every group's figures, to be drawn beside the last of them instead of
// after them all. The comparison takes that drawing only when the results
// it is given are the ones it was drawn from (a group that fails after its
// fits changes them); otherwise it draws the figure anew. Without a queue
// nothing is drawn ahead.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compare/group_results.hpp"
#include "figures/figure_sink.hpp"

namespace mst {

class ComparisonAhead {
public:
    // The figure goes to `queue` (none: nothing is drawn ahead) with `rank`;
    // it is saved in output_dir; `seed` as for the comparison. With
    // screen_copy_width > 0 the overview's screen copy is made while it is saved.
    ComparisonAhead(FigureQueue* queue, std::int64_t rank, std::string output_dir,
                    std::optional<std::uint64_t> seed, int screen_copy_width);
    // Waits for a figure being handed in; drops the drawing not taken.
    ~ComparisonAhead();
    ComparisonAhead(const ComparisonAhead&) = delete;
    ComparisonAhead& operator=(const ComparisonAhead&) = delete;

    // A group of folder `name` is being analysed; returns its number for
    // tell(). Call in folder order.
    std::size_t expect(const std::string& name);
    // Group `index` will store these values (nullptr or none: nothing).
    // Only a group's first word counts. May be called on any thread.
    void tell(std::size_t index, const std::vector<double>* kds);
    // No group comes after those expected.
    void close();

    // For the comparison of `results`: the sink of its figure, holding the
    // drawing made ahead only when it shows exactly these results.
    FigureSink& figures_for(const GroupResults& results);

private:
    struct Group {
        std::string name;
        std::optional<std::vector<double>> kds;
        bool told = false;
    };
    // The results to draw when every group has told and none can come
    // (then handing_in_ is set); mutex_ held.
    std::optional<GroupResults> take_if_known();
    void draw(const GroupResults& results);

    std::mutex mutex_;
    std::condition_variable drawn_;
    bool handing_in_ = false;                // a thread is handing the figure to the queue
    FigureSink figures_;
    std::optional<FigurePlan> handed_in_;   // the plan drawn ahead, once handed in
    std::string output_dir_;
    std::optional<std::uint64_t> seed_;
    std::vector<Group> groups_;              // in folder order
    bool closed_ = false;
    std::optional<GroupResults> drawn_for_;  // the results the drawing shows, once known
};

}  // namespace mst
