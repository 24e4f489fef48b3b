#pragma once
// Stopping a run on SIGINT or SIGTERM at the next safe point.
//
// The handler only records the signal (a lock-free flag: the one piece of
// process-wide state a signal can reach). Long loops call
// throw_if_interrupted() between whole steps (a replicate file, a subset fit
// batch, a figure, a group), so an interrupted run never leaves a step half
// done: files being written are temporaries that their owners remove while
// the RunInterrupted exception unwinds.

namespace mst {

// Thrown at a safe point after SIGINT or SIGTERM. Deliberately not a
// std::exception: the failure guards of the analysis (per replicate file,
// per group) must not swallow it.
struct RunInterrupted {
    int signal;  // SIGINT or SIGTERM
};

// Installs the handlers for SIGINT and SIGTERM (once per run).
void install_interrupt_handlers();

// The signal received so far, or 0.
int interrupt_signal();

// Throws RunInterrupted when a signal was received.
void throw_if_interrupted();

// "SIGINT" or "SIGTERM" (or "signal N").
const char* signal_name(int signal);

}  // namespace mst
