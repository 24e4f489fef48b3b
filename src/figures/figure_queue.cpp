#include "figures/figure_queue.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "plot/save.hpp"
#include "plot/threads.hpp"

namespace mst {
namespace {

// Pixels of a figure of that many inches at the PNG's full resolution.
double pixels_at_figure_dpi(double width_in, double height_in) {
    return width_in * FIGURE_DPI * height_in * FIGURE_DPI;
}

}  // namespace

class FigureQueue::Ticket {
public:
    Ticket(FigureBuilder build, std::string output_dir, std::string base_name, int copy_width)
        : build_(std::move(build)),
          output_dir_(std::move(output_dir)),
          base_name_(std::move(base_name)),
          copy_width_(copy_width) {}

    // Builds the figure ahead of its drawing and shows it to `measure`
    // (nullptr when building failed), before anyone may withdraw it; false
    // when it was withdrawn.
    bool build(const std::function<void(const plot::Figure*)>& measure) {
        FigureBuilder build;
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::queued) return false;
            state_ = State::building;
            build = std::move(build_);
            build_ = nullptr;
        }
        std::optional<plot::Figure> figure;
        std::exception_ptr failure;
        try {
            figure = build();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            measure(figure ? &*figure : nullptr);
        } catch (...) {
            // Drawing meets the same failure, and keeps it for the saving code.
        }
        {
            std::lock_guard lock(mutex_);
            figure_ = std::move(figure);
            build_failure_ = failure;
            state_ = State::queued;
        }
        done_.notify_all();
        return true;
    }

    bool withdrawn() {
        std::lock_guard lock(mutex_);
        return state_ == State::withdrawn;
    }

    // Draws the built figure unless it was withdrawn; `spare` threads may
    // help. (The queue builds every figure before it draws it.)
    void run(plot::SpareThreads* spare) {
        std::optional<plot::Figure> figure;
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            if (state_ != State::queued) return;
            state_ = State::drawing;
            figure = std::move(figure_);
            failure = build_failure_;
        }
        DrawnFigure drawn;
        if (figure) {
            drawn = draw_figure_pair(std::move(*figure), output_dir_, base_name_, copy_width_, spare);
        } else {
            // As drawing reports any failure: kept for the saving code.
            drawn.failure = failure;
        }
        {
            std::lock_guard lock(mutex_);
            drawing_ = std::move(drawn);
            state_ = State::drawn;
        }
        done_.notify_all();
    }

    // Pixel memory of the PNG drawn (0 before, or when drawing failed early).
    std::size_t raster_bytes() {
        std::lock_guard lock(mutex_);
        return state_ == State::drawn && drawing_.dpi
                   ? 4 * static_cast<std::size_t>(drawing_.full.width) * static_cast<std::size_t>(drawing_.full.height)
                   : 0;
    }

    DrawnFigure take() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return state_ == State::drawn; });
        return std::move(drawing_);
    }

    void withdraw() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return state_ != State::building; });
        if (state_ == State::queued) {
            state_ = State::withdrawn;
            build_ = nullptr;
            figure_.reset();
            return;
        }
        done_.wait(lock, [this] { return state_ != State::drawing; });
    }

private:
    enum class State { queued, building, drawing, drawn, withdrawn };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::queued;         // guarded by mutex_
    FigureBuilder build_;                 // until built; guarded by mutex_
    std::optional<plot::Figure> figure_;  // once built, until drawn; guarded by mutex_
    std::exception_ptr build_failure_;    // guarded by mutex_
    std::string output_dir_, base_name_;
    int copy_width_;
    DrawnFigure drawing_;                 // guarded by mutex_
};

FigureQueue::FigureQueue(int threads) {
    const int n = std::max(1, threads);
    threads_.reserve(static_cast<std::size_t>(n));
    // The first thread does the plotting layer's start-up while the run
    // reads and fits its first groups; the others wait for the steps they
    // need.
    threads_.emplace_back([this] {
        plot::prepare_plotting();
        work();
    });
    for (int i = 1; i < n; ++i) threads_.emplace_back([this] { work(); });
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
        released_ = false;
        insert(Entry{rank, next_sequence_++, false, 0, 0, 0, ticket});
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

void FigureQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

DrawnFigure FigureQueue::take(Ticket& ticket) { return ticket.take(); }

void FigureQueue::withdraw(Ticket& ticket) { ticket.withdraw(); }

void FigureQueue::build(Entry& entry) {
    entry.built = entry.ticket->build([&](const plot::Figure* fig) {
        if (fig == nullptr) return;  // it failed: nothing to draw, no memory to take
        entry.width_in = fig->width_in;
        entry.height_in = fig->height_in;
        // The PNG shows the figure's tight box, which differs from its size
        // by the margins and by text reaching beyond: the last figure of the
        // same size tells by how much. The first of its size is laid out.
        const double pixels = pixels_at_figure_dpi(entry.width_in, entry.height_in);
        std::optional<double> ratio;
        {
            std::lock_guard lock(mutex_);
            const auto known = tight_box_ratio_.find({entry.width_in, entry.height_in});
            if (known != tight_box_ratio_.end()) ratio = known->second;
        }
        if (!ratio) {
            const plot::PixelSize size = figure_png_size(*fig);
            ratio = static_cast<double>(size.width) * size.height / pixels;
            std::lock_guard lock(mutex_);
            tight_box_ratio_.emplace(std::pair{entry.width_in, entry.height_in}, *ratio);
        }
        entry.raster_bytes = static_cast<std::size_t>(4.0 * pixels * *ratio);
        plot::expect_raster_memory(entry.raster_bytes);
    });
}

void FigureQueue::work() {
    // Looks at a queue holding no figure whose memory is free.
    int looks = 0;
    double width_in = 0, height_in = 0;
    while (true) {
        std::shared_ptr<Ticket> ticket;
        std::optional<plot::RasterReservation> reservation;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] {
                return stopping_ || !helping_.empty() || !queue_.empty() || (closed_ && drawing_ == 0 && !released_);
            });
            --idle_;
            if (!helping_.empty()) {
                // Before any figure: a drawing waits for it.
                const std::function<void()> job = std::move(helping_.front());
                helping_.pop_front();
                lock.unlock();
                job();
                continue;
            }
            if (queue_.empty()) {
                if (stopping_) return;
                // Closed, and the last figure drawn: the pixel memory goes
                // back now, while the run saves that figure.
                released_ = true;
                lock.unlock();
                plot::release_idle_raster_memory();
                continue;
            }
            // The first figure not built yet, or built with its pixel memory
            // free now. A figure not built is built first, to know its size,
            // and goes back to its place. When no figure's memory is free
            // (two of the largest figures would be drawn at once), the thread
            // looks again once a figure is handed in or shortly after, when
            // another drawing may have ended; after a second of that it takes
            // the first figure anyway and waits for its memory while drawing.
            // Memory that images being drawn would have to give back is
            // taken only when no figure can do without it.
            auto pick = std::find_if(queue_.begin(), queue_.end(), [](const Entry& e) {
                return !e.built || plot::raster_memory_available(e.raster_bytes, false);
            });
            if (pick == queue_.end()) {
                pick = std::find_if(queue_.begin(), queue_.end(),
                                    [](const Entry& e) { return plot::raster_memory_available(e.raster_bytes, true); });
            }
            if (pick != queue_.end() && !pick->built) {
                Entry entry = std::move(*pick);
                queue_.erase(pick);
                ++drawing_;
                lock.unlock();
                build(entry);
                lock.lock();
                --drawing_;
                // A figure withdrawn is dropped; so is every figure once the
                // queue stops.
                if (entry.built && !stopping_ && !entry.ticket->withdrawn()) insert(std::move(entry));
                if (drawing_ == 0 && closed_ && queue_.empty()) wake_.notify_all();
                continue;
            }
            const bool memory_free = pick != queue_.end();
            if (!memory_free) {
                if (++looks < 500) {
                    ++idle_;
                    wake_.wait_for(lock, std::chrono::milliseconds(2));
                    --idle_;
                    continue;
                }
                pick = queue_.begin();
            }
            looks = 0;
            ticket = std::move(pick->ticket);
            width_in = pick->width_in;
            height_in = pick->height_in;
            // The memory found free is taken now, before the next thread
            // looks (the figure gets to its PNG only after laying it out);
            // taking it never waits, so no thread waits for memory while it
            // holds the queue's lock.
            if (memory_free) reservation.emplace(pick->raster_bytes);
            queue_.erase(pick);
            ++drawing_;
        }
        ticket->run(this);
        reservation.reset();
        const std::size_t bytes = ticket->raster_bytes();
        std::lock_guard lock(mutex_);
        if (bytes > 0) {
            tight_box_ratio_[{width_in, height_in}] =
                static_cast<double>(bytes) / (4.0 * pixels_at_figure_dpi(width_in, height_in));
        }
        if (--drawing_ == 0 && closed_ && queue_.empty()) wake_.notify_all();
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
