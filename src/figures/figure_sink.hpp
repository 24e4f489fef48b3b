#pragma once
// Figures described once, as plans, and the sink that saves them.
//
// A figure of the run is a FigurePlan: the folder and base name of its files,
// the function that builds it from copies of what it shows, and whether the
// overview page shows it. The code that owns a figure (the group's residual
// figure and superplots, the comparison figure) makes its plans in one place;
// the writers save them through a FigureSink, in the order their files and
// log lines are due. A sink either draws each figure where it is saved (one
// job) or has been handed the plans earlier (ahead()) and draws them on the
// drawing queue meanwhile; either way the files are those of save_figure_pair.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "figures/figure_queue.hpp"
#include "figures/figure_style.hpp"

namespace mst {

struct FigurePlan {
    std::string folder;  // where its files go
    std::string name;    // base name of "{name}.png" and "{name}.svg"
    // Builds the laid-out figure; holds what it needs, since it may run on
    // another thread after its maker went on. It may throw: the failure is
    // met where the figure is saved.
    FigureQueue::FigureBuilder build;
    bool on_overview = false;  // the overview page shows a screen copy of it
};

class FigureSink {
public:
    // Draws every figure where it is saved. With screen_copy_width > 0 the
    // figures on the overview get a screen copy of at most that width; with
    // a spill folder too, take_screen_copies() sets them aside there as
    // files instead of handing their bytes on (a run of many groups keeps
    // none in memory).
    explicit FigureSink(int screen_copy_width = 0, std::string spill_folder = {})
        : copy_width_(screen_copy_width), spill_folder_(std::move(spill_folder)) {}
    // Draws the figures handed in by ahead() on `queue` (none: in place),
    // with `rank` (lower is drawn first).
    FigureSink(FigureQueue* queue, std::int64_t rank, int screen_copy_width, std::string spill_folder = {})
        : figures_(queue, rank), copy_width_(screen_copy_width), spill_folder_(std::move(spill_folder)) {}

    // Whether plans handed in are drawn ahead.
    bool draws_ahead() const { return figures_.enabled(); }

    // Hands plans in to be drawn ahead, in this order (nothing in place).
    void ahead(const std::vector<FigurePlan>& plans);

    // Saves the planned figure's files: the drawing made ahead when there is
    // one, otherwise drawn now. A failure to build or draw the figure, or to
    // write its PNG, throws; returns false when only its SVG could not be
    // written (logged by save_figure_pair).
    bool save(const FigurePlan& plan);

    // Whether a drawing of figure `name` in `folder` made ahead waits to be saved.
    bool holds(const std::string& folder, const std::string& name) { return figures_.holds(folder, name); }

    // Drops a drawing made ahead of the plan, so that save() draws it anew.
    void forget(const FigurePlan& plan) { figures_.forget(plan.folder, plan.name); }

    // The screen copies made so far, by the PNG's file name: set aside in
    // the spill folder when there is one (in memory when that fails, or when
    // a link, not a folder, stands at the spill folder's name).
    std::map<std::string, ScreenCopy> take_screen_copies();

private:
    void want_copy(const FigurePlan& plan);

    FiguresAhead figures_;
    int copy_width_ = 0;
    std::string spill_folder_;
    std::string last_folder_;  // the folder of the figures saved last
};

}  // namespace mst
