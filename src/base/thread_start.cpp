/*
 * Starts threads that hold at a shared gate until the number to keep is settled. start_threads
 * counts how many the system granted, publishes the number through a Decision and joins the
 * surplus from the back. The Decision is held by shared pointer, since a kept thread may still be
 * reading it after the call has returned.
 */
#include "base/thread_start.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace mst {

namespace {

// Which threads are kept, once known.
struct Decision {
    std::mutex mutex;
    std::condition_variable known;
    bool decided = false;  // guarded by mutex
    int kept = 0;          // guarded by mutex

    bool keeps(int i) {
        std::unique_lock lock(mutex);
        known.wait(lock, [this] { return decided; });
        return i < kept;
    }
    void decide(int keep) {
        {
            std::lock_guard lock(mutex);
            kept = keep;
            decided = true;
        }
        known.notify_all();
    }
};

}  // namespace

std::vector<std::thread> start_threads(int count, int at_least, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    if (count < 1) return threads;
    threads.reserve(static_cast<std::size_t>(count));
    const auto decision = std::make_shared<Decision>();
    bool refused = false;
    for (int i = 0; i < count; ++i) {
        try {
            threads.emplace_back([decision, body, i] {
                if (decision->keeps(i)) body(i);
            });
        } catch (const std::system_error&) {
            refused = true;
            break;
        } catch (const std::bad_alloc&) {
            refused = true;
            break;
        }
    }
    const int started = static_cast<int>(threads.size());
    // With 7 of 8 started and at_least 2, max(2, 3) keeps 3; with only 1 started, min caps the
    // result at 1.
    const int keep = refused ? std::min(started, std::max(at_least, started / 2)) : started;
    // Must come before the joins: a waiting thread cannot end until the decision is known.
    decision->decide(keep);
    while (static_cast<int>(threads.size()) > keep) {
        threads.back().join();
        threads.pop_back();
    }
    return threads;
}

}  // namespace mst
