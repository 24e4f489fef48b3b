// Ordered tasks: results come back in submission order, with as many threads
// as asked for or, when the system refuses threads, with those it gave.

#include "base/ordered_tasks.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/address_limit.hpp"

namespace mst {
namespace {

// Submits 100 jobs, at most `in_flight` at a time, and checks every result
// comes back in order, a failing job's exception with it.
bool results_in_order(OrderedTasks<int>& tasks, std::size_t in_flight) {
    int next = 0;
    auto take_next = [&] {
        bool right;
        try {
            const int result = tasks.take_oldest();
            right = next != 37 && result == next * next;
        } catch (const std::runtime_error& e) {
            right = next == 37 && std::string(e.what()) == "job 37";
        }
        ++next;
        return right;
    };
    for (int i = 0; i < 100; ++i) {
        tasks.submit([i] {
            if (i == 37) throw std::runtime_error("job 37");
            return i * i;
        });
        while (tasks.pending() >= in_flight) {
            if (!take_next()) return false;
        }
    }
    while (tasks.pending() > 0) {
        if (!take_next()) return false;
    }
    return next == 100;
}

TEST(OrderedTasks, ResultsInSubmissionOrderWithAnyNumberOfWorkers) {
    for (const int workers : {0, 1, 2, 5}) {
        OrderedTasks<int> tasks(workers);
        EXPECT_EQ(tasks.workers(), workers < 1 ? 1 : workers);
        EXPECT_TRUE(results_in_order(tasks, 8)) << workers << " workers";
    }
}

TEST(OrderedTasksDeathTest, ThreadsRefusedByTheSystemLeaveFewerWorkersNotAnAbort) {
    // In a child process whose address space has room for a few thread
    // stacks only: asking for 64 threads must neither abort (a started
    // thread left joinable) nor lose a job.
    if (!testing::address_space_can_be_limited) GTEST_SKIP() << "a sanitizer holds the address space";
    EXPECT_EXIT(
        {
            if (!testing::limit_address_space_to_current_plus(40u << 20)) std::_Exit(2);
            OrderedTasks<int> tasks(64);
            if (tasks.workers() >= 64) std::_Exit(3);
            std::_Exit(results_in_order(tasks, 64) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mst
