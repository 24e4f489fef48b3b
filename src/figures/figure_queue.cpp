#include "figures/figure_queue.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "plot/save.hpp"

namespace mst {

class FigureQueue::Ticket {
public:
    Ticket(plot::Figure&& fig, std::string output_dir, std::string base_name)
        : figure_(std::move(fig)), output_dir_(std::move(output_dir)), base_name_(std::move(base_name)) {}

    // Draws the figure unless it was withdrawn.
    void run() {
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::queued) return;
            state_ = State::drawing;
        }
        DrawnFigure drawn = draw_figure_pair(std::move(figure_), output_dir_, base_name_);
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
        std::unique_lock lock(mutex_);
        if (state_ == State::queued) {
            state_ = State::withdrawn;
            figure_ = plot::Figure{};
            return;
        }
        done_.wait(lock, [this] { return state_ != State::drawing; });
    }

private:
    enum class State { queued, drawing, drawn, withdrawn };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::queued;  // guarded by mutex_
    plot::Figure figure_;          // until drawn
    std::string output_dir_, base_name_;
    DrawnFigure drawing_;          // guarded by mutex_
};

FigureQueue::FigureQueue(int threads) {
    const int n = std::max(1, threads);
    threads_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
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

std::shared_ptr<FigureQueue::Ticket> FigureQueue::draw(std::int64_t rank, plot::Figure&& fig,
                                                       const std::string& output_dir, const std::string& base_name) {
    const double fig_width_in = fig.width_in, fig_height_in = fig.height_in;
    auto ticket = std::make_shared<Ticket>(std::move(fig), output_dir, base_name);
    {
        std::lock_guard lock(mutex_);
        // The PNG's pixel memory at 600 dpi, taking the figure's size for its
        // tight box (which differs by the margins and overhanging text).
        const double pixels = fig_width_in * FIGURE_DPI * fig_height_in * FIGURE_DPI;
        Entry entry{rank, next_sequence_++, static_cast<std::size_t>(4.0 * pixels), ticket};
        // After every entry of a lower or equal rank.
        const auto at = std::upper_bound(queue_.begin(), queue_.end(), entry, [](const Entry& a, const Entry& b) {
            return a.rank < b.rank || (a.rank == b.rank && a.sequence < b.sequence);
        });
        queue_.insert(at, std::move(entry));
    }
    wake_.notify_one();
    return ticket;
}

DrawnFigure FigureQueue::take(Ticket& ticket) { return ticket.take(); }

void FigureQueue::withdraw(Ticket& ticket) { ticket.withdraw(); }

void FigureQueue::work() {
    while (true) {
        std::shared_ptr<Ticket> ticket;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping
            // The first figure whose pixel memory is free now. When none is
            // (two of the largest figures would be drawn at once), the thread
            // looks again once a figure is handed in or shortly after, when
            // another drawing may have ended; after a while it takes the first
            // figure anyway and waits for its memory while drawing it.
            auto pick = std::find_if(queue_.begin(), queue_.end(),
                                     [](const Entry& e) { return plot::raster_memory_available(e.raster_bytes); });
            if (pick == queue_.end()) {
                if (wake_.wait_for(lock, std::chrono::milliseconds(2)) == std::cv_status::timeout &&
                    ++idle_looks_ < 500)
                    continue;
                if (queue_.empty()) continue;
                pick = queue_.begin();
            }
            idle_looks_ = 0;
            ticket = std::move(pick->ticket);
            queue_.erase(pick);
        }
        ticket->run();
    }
}

FiguresAhead::~FiguresAhead() {
    for (Pending& p : pending_) FigureQueue::withdraw(*p.ticket);
}

void FiguresAhead::draw(const std::string& output_dir, const std::string& base_name, plot::Figure&& fig) {
    if (queue_ == nullptr) return;
    pending_.push_back({output_dir, base_name, queue_->draw(rank_, std::move(fig), output_dir, base_name)});
}

bool FiguresAhead::save(const std::string& output_dir, const std::string& base_name,
                        const std::function<plot::Figure()>& build) {
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.output_dir == output_dir && p.base_name == base_name;
    });
    if (it == pending_.end()) return save_figure_pair(build(), output_dir, base_name);
    const std::shared_ptr<FigureQueue::Ticket> ticket = std::move(it->ticket);
    pending_.erase(it);
    return save_figure_pair(FigureQueue::take(*ticket), output_dir, base_name);
}

}  // namespace mst
