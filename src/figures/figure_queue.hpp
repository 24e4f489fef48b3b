#pragma once
// Figures drawn ahead, on threads of their own, while the code that saves
// them goes on in its own order.
//
// A run on several cores spends nearly all its time drawing 600-dpi figures,
// and the figures of a group are known a few milliseconds after its fits. A
// group therefore hands its figures to a FigureQueue as soon as it has its
// results (FiguresAhead::draw), each as the function that builds it, and then
// goes its usual way: where it saves a figure, it takes the drawing made
// ahead and writes its files there, with the log lines, warnings and
// failures of the sequential run, in the same order (save_figure_pair with a
// DrawnFigure). Building and drawing log nothing and write nothing under a
// file's name (a PNG goes to a hidden temporary file, which saving renames
// and a figure withdrawn removes), so the files of a run do not depend on
// which thread built or drew what. Figures
// are built on the drawing threads because building lays text out: a thread's
// first text costs it tens of milliseconds of font set-up, which the groups'
// threads then never pay.
//
// The queue draws by rank, lowest first, and figures of equal rank in the
// order they were handed in: the groups of a run get their folder order as
// rank, so that all threads work on the earliest group's figures and its
// files are ready first. A thread with nothing to draw (at the end of a run)
// helps one drawing: it makes the figure's screen copy while the drawing
// thread encodes it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "figures/figure_style.hpp"
#include "plot/figure.hpp"

namespace mst {

class FigureQueue : private plot::SpareThreads {
public:
    // Starts `threads` drawing threads (at least one). The first of them
    // does the plotting layer's start-up (plot::prepare_plotting) before it
    // draws, beside whatever the run does meanwhile. When the system refuses
    // a thread, the queue keeps some of those it got (start_threads;
    // threads() tells how many); when it refuses the first,
    // std::system_error is thrown.
    explicit FigureQueue(int threads);
    // Drawings not started are dropped; the destructor waits for those being
    // drawn, so no thread outlives the queue.
    ~FigureQueue();
    FigureQueue(const FigureQueue&) = delete;
    FigureQueue& operator=(const FigureQueue&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }

    // One figure handed in as the function that builds it: built and drawn
    // once a thread is free, unless withdrawn. Building lays text out, so it
    // runs on the drawing threads, whose text contexts are warm; a failure
    // to build is kept as the drawing's failure.
    class Ticket;
    using FigureBuilder = std::function<plot::Figure()>;
    std::shared_ptr<Ticket> draw(std::int64_t rank, FigureBuilder build, const std::string& output_dir,
                                 const std::string& base_name, int copy_width = 0);
    // A figure built already.
    std::shared_ptr<Ticket> draw(std::int64_t rank, plot::Figure&& fig, const std::string& output_dir,
                                 const std::string& base_name, int copy_width = 0);

    // The drawing of a ticket, once a thread has drawn it.
    static DrawnFigure take(Ticket& ticket);
    // Withdraws a ticket not yet started; one being built is dropped once
    // built (this waits for that), one being drawn is waited for and then
    // dropped, like one drawn already: its PNG's temporary file is removed
    // before this returns.
    static void withdraw(Ticket& ticket);

private:
    struct Entry {
        std::int64_t rank;
        std::uint64_t sequence;
        std::shared_ptr<Ticket> ticket;
    };
    void work();
    void insert(Entry&& entry);  // mutex_ held
    // A drawing thread's call for help, taken by a thread with nothing to draw.
    bool run(std::function<void()> job) override;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;  // by rank, then sequence; guarded by mutex_
    std::uint64_t next_sequence_ = 0;
    bool stopping_ = false;
    int idle_ = 0;                                  // threads waiting for something to do
    std::deque<std::function<void()>> helping_;     // calls for help not yet taken
    std::vector<std::thread> threads_;
};

// The figures one group (or one stage of a run) draws ahead, by base name.
// Without a queue nothing is drawn ahead and every figure is drawn where it
// is saved, as in a sequential run.
class FiguresAhead {
public:
    FiguresAhead() = default;
    FiguresAhead(FigureQueue* queue, std::int64_t rank) : queue_(queue), rank_(rank) {}
    // Withdraws the figures not taken and waits for any being drawn.
    ~FiguresAhead();
    FiguresAhead(const FiguresAhead&) = delete;
    FiguresAhead& operator=(const FiguresAhead&) = delete;

    // Whether figures can be drawn ahead (a queue was given).
    bool enabled() const { return queue_ != nullptr; }

    // Asks for a screen copy, at most `width` pixels wide, of figure
    // `base_name`'s PNG, made while the PNG is encoded, drawn ahead or not.
    void want_screen_copy(const std::string& base_name, int width);
    // The screen copies made so far, by the PNG's file name.
    std::map<std::string, ScreenCopy> take_screen_copies() { return std::move(copies_); }

    // Hands a figure to the queue as the function that builds it, to be
    // built and drawn on a drawing thread (ignored without a queue). The
    // function must hold what it needs: it runs after the caller went on.
    void draw(const std::string& output_dir, const std::string& base_name, FigureQueue::FigureBuilder build);
    // Hands a finished, laid-out figure to the queue (ignored without one).
    void draw(const std::string& output_dir, const std::string& base_name, plot::Figure&& fig);

    // Saves figure `base_name` in output_dir: the drawing made ahead if there
    // is one, otherwise the figure build() returns, drawn now. Either way
    // exactly what save_figure_pair does with the figure.
    bool save(const std::string& output_dir, const std::string& base_name, const std::function<plot::Figure()>& build);

    // Whether figure `base_name` was handed in to be drawn ahead and is not
    // yet saved or forgotten.
    bool holds(const std::string& output_dir, const std::string& base_name);

    // Drops the drawing of figure `base_name` made ahead (withdrawn if not
    // yet started), so that save() draws the figure anew: for a figure drawn
    // ahead from data that turned out otherwise.
    void forget(const std::string& output_dir, const std::string& base_name);

private:
    struct Pending {
        std::string output_dir, base_name;
        std::shared_ptr<FigureQueue::Ticket> ticket;
    };
    int copy_width(const std::string& base_name) const;
    std::vector<Pending>::iterator pending_at(const std::string& output_dir, const std::string& base_name);

    FigureQueue* queue_ = nullptr;
    std::int64_t rank_ = 0;
    std::vector<Pending> pending_;
    std::map<std::string, int> copy_widths_;       // by base name
    std::map<std::string, ScreenCopy> copies_;     // by PNG file name
};

}  // namespace mst
