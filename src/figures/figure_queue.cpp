#include "figures/figure_queue.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/thread_start.hpp"
#include "plot/png_encoder.hpp"
#include "plot/threads.hpp"

namespace mst {
class FigureQueue::Ticket {
public:
    Ticket(FigureBuilder build, std::string output_dir, std::string base_name, int copy_width)
        : build_(std::move(build)),
          output_dir_(std::move(output_dir)),
          base_name_(std::move(base_name)),
          copy_width_(copy_width) {}

    // Builds the figure and draws it, unless it was withdrawn before or
    // while it was built; `spare` threads may help. A failure to build is
    // kept as the drawing's failure.
    void run(plot::SpareThreads* spare) {
        FigureBuilder build;
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::queued) return;
            state_ = State::building;
            build = std::move(build_);
            build_ = nullptr;
        }
        DrawnFigure drawn;
        std::optional<plot::Figure> figure;
        try {
            figure = build();
        } catch (...) {
            // As drawing reports any failure: kept for the saving code.
            drawn.failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (withdrawing_) {
                state_ = State::withdrawn;
                done_.notify_all();
                return;
            }
            state_ = State::drawing;
        }
        if (figure) drawn = draw_figure_pair(std::move(*figure), output_dir_, base_name_, copy_width_, spare);
        {
            std::lock_guard lock(mutex_);
            drawing_ = std::move(drawn);
            state_ = State::drawn;
        }
        done_.notify_all();
    }

    DrawnFigure take() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return state_ == State::drawn; });
        return std::move(drawing_);
    }

    void withdraw() {
        // A drawing dropped here, after the lock: its temporary file is gone
        // when this returns, whichever thread holds the ticket last.
        DrawnFigure dropped;
        std::unique_lock lock(mutex_);
        if (state_ == State::queued) {
            state_ = State::withdrawn;
            build_ = nullptr;
            return;
        }
        // A figure being built is dropped once built; one being drawn is
        // waited for.
        withdrawing_ = true;
        done_.wait(lock, [this] { return state_ != State::building && state_ != State::drawing; });
        if (state_ == State::drawn) {
            dropped = std::move(drawing_);
            state_ = State::withdrawn;
        }
    }

private:
    enum class State { queued, building, drawing, drawn, withdrawn };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::queued;         // guarded by mutex_
    FigureBuilder build_;                 // until built; guarded by mutex_
    bool withdrawing_ = false;            // guarded by mutex_
    std::string output_dir_, base_name_;
    int copy_width_;
    DrawnFigure drawing_;                 // guarded by mutex_
};

FigureQueue::FigureQueue(int threads) {
    // The first thread does the plotting layer's start-up while the run
    // reads and fits its first groups; the others wait for the steps they
    // need. When the system refuses threads, the queue draws with those
    // start_threads keeps; when it refuses the first, there is no queue.
    threads_ = start_threads(std::max(1, threads), 1, [this](int i) {
        if (i == 0) {
            try {
                plot::prepare_plotting();
            } catch (...) {
                // Out of memory, say: the first figure does the set-up again
                // and its drawing fails with the reason.
            }
        }
        work();
    });
    if (threads_.empty()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "cannot start a thread to draw figures");
    }
}

FigureQueue::~FigureQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::shared_ptr<FigureQueue::Ticket> FigureQueue::draw(std::int64_t rank, FigureBuilder build,
                                                       const std::string& output_dir, const std::string& base_name,
                                                       int copy_width) {
    if (!build) throw std::invalid_argument("FigureQueue::draw: no function to build figure '" + base_name + "'");
    auto ticket = std::make_shared<Ticket>(std::move(build), output_dir, base_name, copy_width);
    {
        std::lock_guard lock(mutex_);
        insert(Entry{rank, next_sequence_++, ticket});
    }
    wake_.notify_one();
    return ticket;
}

std::shared_ptr<FigureQueue::Ticket> FigureQueue::draw(std::int64_t rank, plot::Figure&& fig,
                                                       const std::string& output_dir, const std::string& base_name,
                                                       int copy_width) {
    auto built = std::make_shared<plot::Figure>(std::move(fig));
    fig = plot::Figure{};
    return draw(rank, [built] { return std::move(*built); }, output_dir, base_name, copy_width);
}

void FigureQueue::insert(Entry&& entry) {
    // After every entry of a lower or equal rank.
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), entry, [](const Entry& a, const Entry& b) {
        return a.rank < b.rank || (a.rank == b.rank && a.sequence < b.sequence);
    });
    queue_.insert(at, std::move(entry));
}

bool FigureQueue::run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Only as many calls as threads waiting, each of which takes one.
        if (stopping_ || idle_ <= static_cast<int>(helping_.size())) return false;
        helping_.push_back(std::move(job));
    }
    wake_.notify_all();
    return true;
}

DrawnFigure FigureQueue::take(Ticket& ticket) { return ticket.take(); }

void FigureQueue::withdraw(Ticket& ticket) { ticket.withdraw(); }

void FigureQueue::work() {
    while (true) {
        std::shared_ptr<Ticket> ticket;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !helping_.empty() || !queue_.empty(); });
            --idle_;
            if (!helping_.empty()) {
                // Before any figure: a drawing waits for it.
                const std::function<void()> job = std::move(helping_.front());
                helping_.pop_front();
                lock.unlock();
                job();
                continue;
            }
            if (queue_.empty()) return;  // stopping
            ticket = std::move(queue_.front().ticket);
            queue_.pop_front();
        }
        ticket->run(this);
    }
}

FiguresAhead::~FiguresAhead() {
    for (Pending& p : pending_) FigureQueue::withdraw(*p.ticket);
}

void FiguresAhead::want_screen_copy(const std::string& base_name, int width) { copy_widths_[base_name] = width; }

int FiguresAhead::copy_width(const std::string& base_name) const {
    const auto it = copy_widths_.find(base_name);
    return it == copy_widths_.end() ? 0 : it->second;
}

void FiguresAhead::draw(const std::string& output_dir, const std::string& base_name,
                        FigureQueue::FigureBuilder build) {
    if (queue_ == nullptr) return;
    pending_.push_back(
        {output_dir, base_name, queue_->draw(rank_, std::move(build), output_dir, base_name, copy_width(base_name))});
}

void FiguresAhead::draw(const std::string& output_dir, const std::string& base_name, plot::Figure&& fig) {
    if (queue_ == nullptr) return;
    pending_.push_back(
        {output_dir, base_name, queue_->draw(rank_, std::move(fig), output_dir, base_name, copy_width(base_name))});
}

std::vector<FiguresAhead::Pending>::iterator FiguresAhead::pending_at(const std::string& output_dir,
                                                                     const std::string& base_name) {
    return std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.output_dir == output_dir && p.base_name == base_name;
    });
}

bool FiguresAhead::holds(const std::string& output_dir, const std::string& base_name) {
    return pending_at(output_dir, base_name) != pending_.end();
}

void FiguresAhead::forget(const std::string& output_dir, const std::string& base_name) {
    const auto it = pending_at(output_dir, base_name);
    if (it == pending_.end()) return;
    FigureQueue::withdraw(*it->ticket);
    pending_.erase(it);
}

bool FiguresAhead::save(const std::string& output_dir, const std::string& base_name,
                        const std::function<plot::Figure()>& build) {
    const auto it = pending_at(output_dir, base_name);
    std::optional<ScreenCopy> copy;
    bool complete;
    if (it == pending_.end()) {
        complete = save_figure_pair(build(), output_dir, base_name, copy_width(base_name), copy);
    } else {
        const std::shared_ptr<FigureQueue::Ticket> ticket = std::move(it->ticket);
        pending_.erase(it);
        complete = save_figure_pair(FigureQueue::take(*ticket), output_dir, base_name, copy);
    }
    if (copy) copies_[base_name + ".png"] = std::move(*copy);
    return complete;
}

}  // namespace mst
