#pragma once
// Limits the calling process's address space to what it maps now plus
// `extra` bytes (RLIMIT_AS, as `ulimit -v` sets it): each further thread then
// costs its stack (8 MiB), so only a few more can be started, root or not.
// For a child process only (a death test's body): the limit stays.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace mst::testing {

inline bool limit_address_space_to_current_plus(std::size_t extra) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;  // first field: the whole address space, in pages
    if (pages == 0) return false;
    const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + extra;
    const struct rlimit lim { limit, limit };
    return ::setrlimit(RLIMIT_AS, &lim) == 0;
}

}  // namespace mst::testing
