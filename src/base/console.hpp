#pragma once
// The console as the program writes to it: standard output and standard
// error. Only the writers write to it, on the thread that writes the run's
// files, so its lines come in the order of the task logs.

#include <ostream>

namespace mst {

std::ostream& console_out();
std::ostream& console_err();

}  // namespace mst
