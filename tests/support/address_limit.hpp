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

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space
// for their shadow memory: under them no such limit can be set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool address_space_can_be_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool address_space_can_be_limited = false;
#else
inline constexpr bool address_space_can_be_limited = true;
#endif
#else
inline constexpr bool address_space_can_be_limited = true;
#endif

inline bool limit_address_space_to_current_plus(std::size_t extra) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;  // first field: the whole address space, in pages
    if (pages == 0) return false;
    const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + extra;
    const struct rlimit lim { limit, limit };
    return ::setrlimit(RLIMIT_AS, &lim) == 0;
}

}  // namespace mst::testing
