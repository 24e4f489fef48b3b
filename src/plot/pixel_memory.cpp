// Memory for raster pixels, straight from the system.
#include "plot/pixel_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

namespace mst::plot {
namespace {

constexpr std::size_t DEFAULT_HUGE_PAGE = std::size_t{2} << 20;

std::string read_small_file(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The size of a transparent huge page, or 0 when the system gives none to
// programs that ask (not built in, or switched off).
std::size_t transparent_huge_page_bytes() {
    static const std::size_t bytes = [] {
        const std::string enabled = read_small_file("/sys/kernel/mm/transparent_hugepage/enabled");
        if (enabled.find("[always]") == std::string::npos && enabled.find("[madvise]") == std::string::npos) return std::size_t{0};
        const std::string size = read_small_file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::size_t value = 0;
        const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), value);
        return ec == std::errc{} && value > 0 ? value : DEFAULT_HUGE_PAGE;
    }();
    return bytes;
}

// Whether huge pages for `bytes` would come from free memory: twice that is
// free in blocks of a huge page or more, leaving room for other processes'
// claims meanwhile.
bool huge_pages_free(std::size_t bytes, std::size_t huge_page_bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::string buddyinfo = read_small_file("/proc/buddyinfo");
    return free_bytes_in_huge_blocks(buddyinfo, page, huge_page_bytes) >= 2 * bytes;
}

}  // namespace

void UnmapPixels::operator()(std::uint32_t* p) const noexcept {
    if (p != nullptr) ::munmap(p, bytes);
}

void keep_freed_memory_for_reuse() {
    // Blocks below this come from the allocator's heaps, which keep what is
    // freed (32 MiB is the most glibc allows); larger ones are mapped and
    // unmapped each time.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory at the top of a heap goes back to the system only beyond
    // this.
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

std::size_t free_bytes_in_huge_blocks(std::string_view buddyinfo, std::size_t page_bytes,
                                      std::size_t huge_page_bytes) {
    std::size_t total = 0;
    while (!buddyinfo.empty()) {
        const std::size_t eol = buddyinfo.find('\n');
        std::string_view line = buddyinfo.substr(0, eol);
        buddyinfo.remove_prefix(eol == std::string_view::npos ? buddyinfo.size() : eol + 1);
        // The counts follow the zone's name: "Node 0, zone   Normal  12 3 ...".
        const std::size_t zone = line.find("zone");
        if (zone == std::string_view::npos) continue;
        line.remove_prefix(zone + 4);
        const std::size_t name_start = line.find_first_not_of(' ');
        if (name_start == std::string_view::npos) continue;
        line.remove_prefix(name_start);
        line.remove_prefix(std::min(line.size(), line.find(' ')));
        std::size_t block = page_bytes;
        while (true) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            std::size_t count = 0;
            const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), count);
            if (ec != std::errc{}) break;
            line.remove_prefix(static_cast<std::size_t>(end - line.data()));
            if (block >= huge_page_bytes) total += count * block;
            block *= 2;
        }
    }
    return total;
}

PixelMemory map_pixel_memory(std::size_t words) {
    words = std::max<std::size_t>(words, 1);
    const std::size_t huge = transparent_huge_page_bytes();
    const std::size_t align = huge > 0 ? huge : DEFAULT_HUGE_PAGE;
    const std::size_t bytes = (words * sizeof(std::uint32_t) + align - 1) / align * align;
    // Mapped with room to spare, then trimmed to an aligned start, so that
    // every huge page of the image lies whole inside the mapping.
    void* mapped = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + align - 1) / align * align;
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + bytes + align;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    auto* pixels = reinterpret_cast<std::uint32_t*>(aligned);
    if (huge > 0 && huge_pages_free(bytes, huge)) ::madvise(pixels, bytes, MADV_HUGEPAGE);
    return PixelMemory(pixels, UnmapPixels{bytes});
}

}  // namespace mst::plot
