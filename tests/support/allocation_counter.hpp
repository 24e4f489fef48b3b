#pragma once
// Counts the bytes held through operator new, to check how much memory a
// call takes at its peak. Replaces the global operator new and delete: include
// this header in exactly one source file of a test program.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace mst::testing {

inline std::atomic<std::size_t> allocated_now{0};
inline std::atomic<std::size_t> allocated_peak{0};

// Peak of the bytes held beyond those held when it was made.
class AllocationPeak {
public:
    AllocationPeak() : start_(allocated_now.load()) { allocated_peak.store(start_); }
    std::size_t bytes() const { return allocated_peak.load() - start_; }

private:
    std::size_t start_;
};

}  // namespace mst::testing

void* operator new(std::size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t held = malloc_usable_size(p);
    const std::size_t now = mst::testing::allocated_now.fetch_add(held) + held;
    std::size_t peak = mst::testing::allocated_peak.load();
    while (now > peak && !mst::testing::allocated_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    mst::testing::allocated_now.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
