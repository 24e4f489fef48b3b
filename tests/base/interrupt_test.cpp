// Which signals stop a run: those the program was started with ignored stay
// ignored (nohup, a job a script put in the background); the others are
// caught so that the run can stop at a safe point.

#include <signal.h>

#include <gtest/gtest.h>

#include "base/interrupt.hpp"

namespace mst {
namespace {

struct Disposition {
    int signal;
    const char* name;
};
void PrintTo(const Disposition& d, std::ostream* os) { *os << d.name; }

class InterruptHandlers : public ::testing::TestWithParam<Disposition> {
protected:
    void SetUp() override { sigaction(GetParam().signal, nullptr, &saved_); }
    void TearDown() override { sigaction(GetParam().signal, &saved_, nullptr); }

    static void set(int signal, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    static void (*handler_of(int signal))(int) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        return current.sa_handler;
    }

private:
    struct sigaction saved_ {};
};

TEST_P(InterruptHandlers, AreInstalledUnlessTheSignalWasIgnoredAtTheStart) {
    const int signal = GetParam().signal;
    set(signal, SIG_IGN);
    install_interrupt_handlers();
    EXPECT_EQ(handler_of(signal), SIG_IGN) << "a signal ignored at the start must stay ignored";

    set(signal, SIG_DFL);
    install_interrupt_handlers();
    EXPECT_NE(handler_of(signal), SIG_DFL);
    EXPECT_NE(handler_of(signal), SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptHandlers,
                         ::testing::Values(Disposition{SIGINT, "SIGINT"}, Disposition{SIGTERM, "SIGTERM"},
                                           Disposition{SIGHUP, "SIGHUP"}));

}  // namespace
}  // namespace mst
