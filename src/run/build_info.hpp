#pragma once
// What built this program and what it runs with: its version, the compiler,
// the build type, and the versions of the libraries that shape its numbers,
// figures and files.

#include <string>
#include <utility>
#include <vector>

namespace mst {

std::string program_version();  // "8.0"
std::string compiler_text();    // "GCC 12.2.0, C++20"
std::string build_type();       // CMake's build type ("Release")

// (library, version) pairs in a fixed order: those that shape numbers and
// figures, then the command-line and configuration readers.
std::vector<std::pair<std::string, std::string>> library_versions();

// Those that write the run's manifest (JSON, SHA-256).
std::vector<std::pair<std::string, std::string>> manifest_library_versions();

}  // namespace mst
