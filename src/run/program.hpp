#pragma once
// The whole program behind main(): reads the command line, prints help,
// version or settings, or runs the analysis, and returns the exit status
// (0 normal end, 1 a failure ended the run, 2 usage error, 3 nothing
// analysed). Usage errors are reported on the error stream before anything
// is created on disk.

#include <string>
#include <vector>

namespace mst {

// args[0] is the program's name.
int run_program(const std::vector<std::string>& args);

}  // namespace mst
