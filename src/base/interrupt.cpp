#include "base/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace mst {

namespace {

std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be async-signal-safe");

extern "C" void record_signal(int signal) { received_signal.store(signal, std::memory_order_relaxed); }

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal ignored when the program started stays ignored, as the one
    // who started it asked: SIGHUP under nohup, SIGINT for a job started in
    // the background by a shell script.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, as a
    // full disk fails one with ENOSPC, instead of killing the process.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int interrupt_signal() { return received_signal.load(std::memory_order_relaxed); }

void throw_if_interrupted() {
    if (const int signal = interrupt_signal(); signal != 0) throw RunInterrupted{signal};
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace mst
