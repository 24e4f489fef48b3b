#pragma once
// Stopping a run on SIGINT, SIGTERM or SIGHUP at the next safe point.
//
// SIGHUP (the terminal or ssh session went away) stops the run as SIGTERM
// does. A signal the program was started with ignored stays ignored (SIGHUP
// under nohup, SIGINT in a job a script put in the background). SIGPIPE
// is ignored: a console that was closed (a pipe into `head`) makes writes to
// it fail, which stops the console output, not the run. SIGXFSZ is ignored:
// a write past the file-size limit (ulimit -f) fails with EFBIG and is
// handled as the write failure it is, as a full disk's ENOSPC is.
//
// The handler only records the signal (a lock-free flag: the one piece of
// process-wide state a signal can reach). Long loops call
// throw_if_interrupted() between whole steps (a replicate file, a subset fit
// batch, a figure, a group), so an interrupted run never leaves a step half
// done: files being written are temporaries that their owners remove while
// the RunInterrupted exception unwinds.

namespace mst {

// Thrown at a safe point after SIGINT, SIGTERM or SIGHUP. Deliberately not a
// std::exception: the failure guards of the analysis (per replicate file,
// per group) must not swallow it.
struct RunInterrupted {
    int signal;  // SIGINT, SIGTERM or SIGHUP
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ (once per run).
void install_interrupt_handlers();

// The signal received so far, or 0.
int interrupt_signal();

// Throws RunInterrupted when a signal was received.
void throw_if_interrupted();

// "SIGINT", "SIGTERM" or "SIGHUP" (or "a signal").
const char* signal_name(int signal);

}  // namespace mst
