#pragma once
// Memory for raster pixels (a band of a 600-dpi image: megabytes), straight
// from the system.
//
// Every page of fresh memory costs a page fault on its first write. On
// virtual machines whose guest page tables the host shadows, a fault of a
// 4 KiB page costs some ten microseconds: touching 100 MB once costs a third
// of a second. Backed by transparent huge pages (2 MiB), the same memory
// takes fifty faults instead of 25 000.
// Huge pages are asked for only when the kernel has them free already: when
// it has not, it would compact memory at the first write to make them, which
// can stall a run for a second or more.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace mst::plot {

struct UnmapPixels {
    std::size_t bytes = 0;
    void operator()(std::uint32_t* p) const noexcept;
};

using PixelMemory = std::unique_ptr<std::uint32_t[], UnmapPixels>;

// Uninitialised memory for `words` pixels (at least one), aligned to a huge
// page, in huge pages when the system has enough of them free. Throws
// std::bad_alloc when the system has no memory to map.
PixelMemory map_pixel_memory(std::size_t words);

// Asks the C library's allocator to keep freed memory of up to 32 MiB a
// block for the process's next allocations rather than give it back to the
// system: a figure's working memory (its encoded PNG, its screen copy, the
// rasteriser's scratch memory) would otherwise come back as fresh pages,
// faulted in again for every figure. Call it once at start-up, before other
// threads start.
void keep_freed_memory_for_reuse();

// Bytes the system has free in blocks of at least `huge_page_bytes`, from
// the text of /proc/buddyinfo (a line per zone: "Node 0, zone Normal" and the
// count of free blocks of 2^k pages of `page_bytes`, for k = 0, 1, ...).
// Lines it cannot read count nothing.
std::size_t free_bytes_in_huge_blocks(std::string_view buddyinfo, std::size_t page_bytes,
                                      std::size_t huge_page_bytes);

}  // namespace mst::plot
