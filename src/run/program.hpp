#pragma once
// The whole program behind main(): reads the command line, prints help,
// version or settings, or runs the analysis, and returns the exit status:
//   0  normal end
//   1  a failure ended the run (also: no font to draw with, too few
//      processes allowed, out of memory)
//   2  usage error: the command line or the settings file is wrong
//   3  nothing analysed: no input found, or no condition gave a result
//   4  an incomplete run: some output files could not be written, or a
//      condition folder asked for could not be read
//   128 + the signal: interrupted (129 SIGHUP, 130 SIGINT, 143 SIGTERM)
// (the exit status section of --help says the same to users). Usage errors
// are reported on the error stream before anything is created on disk.

#include <string>
#include <vector>

namespace mst {

// args[0] is the program's name.
int run_program(const std::vector<std::string>& args);

}  // namespace mst
