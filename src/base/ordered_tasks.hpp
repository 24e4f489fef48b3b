#pragma once
// A fixed set of worker threads that run submitted jobs and hand their
// results back in submission order.
//
// The threads live as long as the value, so whatever a worker keeps per
// thread (a raster buffer, a text layout context) is reused from job to job.
// With one worker no thread is started at all: every job runs on the caller's
// thread when its result is taken, exactly as a plain loop would run it.
// When the system refuses a thread (a limit on processes or on memory), the
// value works with some of the threads it got (start_threads), or with none
// as with one worker: workers() tells how many it has.
// The destructor waits for every started job, so no thread outlives the value.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread_start.hpp"

namespace mst {

template <typename Result>
class OrderedTasks {
public:
    explicit OrderedTasks(int workers) : workers_(workers < 1 ? 1 : workers) {
        if (workers_ == 1) return;
        threads_ = start_threads(workers_, 0, [this](int) { work(); });
        // None kept: every job runs on the caller's thread, as with one worker.
        workers_ = threads_.empty() ? 1 : static_cast<int>(threads_.size());
    }

    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    ~OrderedTasks() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();  // jobs not started yet are dropped
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // The threads at work (1 when jobs run on the caller's thread): fewer
    // than asked for when the system refused some.
    int workers() const { return workers_; }

    // Jobs submitted and not yet taken.
    std::size_t pending() const { return results_.size(); }

    void submit(std::function<Result()> job) {
        std::packaged_task<Result()> task(std::move(job));
        results_.push_back(task.get_future());
        if (threads_.empty()) {
            inline_tasks_.push_back(std::move(task));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // The result of the oldest job not yet taken (waiting for it); its
    // exception, if it ended with one, is thrown here.
    Result take_oldest() {
        if (threads_.empty()) {
            std::packaged_task<Result()> task = std::move(inline_tasks_.front());
            inline_tasks_.pop_front();
            task();
        }
        std::future<Result> result = std::move(results_.front());
        results_.pop_front();
        return result.get();
    }

    // Waits until every submitted job has ended (results and exceptions stay
    // untaken). With one worker, jobs not yet run are dropped instead.
    void wait_all() {
        if (threads_.empty()) {
            inline_tasks_.clear();
            results_.clear();
            return;
        }
        for (std::future<Result>& r : results_) r.wait();
    }

private:
    void work() {
        while (true) {
            std::packaged_task<Result()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    int workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Result()>> queue_;   // guarded by mutex_
    bool stopping_ = false;                             // guarded by mutex_
    std::deque<std::future<Result>> results_;           // caller's thread only
    std::deque<std::packaged_task<Result()>> inline_tasks_;  // no thread: run on take
};

}  // namespace mst
