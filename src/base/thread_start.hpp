#pragma once
// Starting a set of threads when the system may refuse some of them (a limit
// on processes, `ulimit -u`, or on address space, `ulimit -v`).

#include <functional>
#include <thread>
#include <vector>

namespace mst {

// Starts up to `count` threads, thread i running body(i). When the system
// refuses one, only half of those started are kept (at least `at_least`,
// when that many started): the libraries the threads call need room for
// threads of their own (Pango starts some while it lays text out, and ends
// the process when it cannot). Every thread first waits until this call
// knows which are kept (a few microseconds); those not kept end without
// running body and are joined here. Returns the threads kept; never throws
// for a refused thread.
std::vector<std::thread> start_threads(int count, int at_least, const std::function<void(int)>& body);

}  // namespace mst
