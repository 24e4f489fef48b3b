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

// Every replaceable form that is not over-aligned goes through these two,
// so that no allocation is made by one allocator and freed by another.
namespace mst::testing {

inline void* counted_allocation(std::size_t size) noexcept {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) return nullptr;
    const std::size_t held = malloc_usable_size(p);
    const std::size_t now = allocated_now.fetch_add(held) + held;
    std::size_t peak = allocated_peak.load();
    while (now > peak && !allocated_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

inline void counted_release(void* p) noexcept {
    if (p == nullptr) return;
    allocated_now.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace mst::testing

void* operator new(std::size_t size) {
    if (void* p = mst::testing::counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return mst::testing::counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return mst::testing::counted_allocation(size);
}
void operator delete(void* p) noexcept { mst::testing::counted_release(p); }
void operator delete[](void* p) noexcept { mst::testing::counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { mst::testing::counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { mst::testing::counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mst::testing::counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mst::testing::counted_release(p); }
