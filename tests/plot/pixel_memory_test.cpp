// Memory for raster images: huge pages only where the system has them free.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "plot/pixel_memory.hpp"

namespace mst::plot {
namespace {

// Checks free_bytes_in_huge_blocks, which gets its kernel text and both page sizes as arguments,
// against fixed tables, and map_pixel_memory against real memory. The first gives the same result
// on any machine; the second must give an aligned, writable buffer whatever the machine has free.
constexpr std::size_t PAGE = 4096;
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

TEST(PixelMemoryTest, FreeMemoryInHugeBlocksIsReadFromTheKernelsFreeLists) {
    struct Case {
        const char* name;
        std::string buddyinfo;
        // An order 10 block counts as two huge pages. The first case has 93 blocks of order 9 and
        // 925 of order 10, so 93 + 2 * 925 = 1943 huge pages.
        std::size_t expected;
    };
    // Orders 0..10 of 4 KiB pages: order 9 is 2 MiB, order 10 is 4 MiB.
    const Case cases[] = {
        {"two zones add up",
         "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
         "Node 0, zone    DMA32      3      3      3      2      3      3      2      3      2      1    753 \n"
         "Node 0, zone   Normal   1011    802   1783   2343   1217    916    676    349    166     91    169 \n",
         (1 + 1 + 91) * HUGE_PAGE + (3 + 753 + 169) * 2 * HUGE_PAGE},
        {"small blocks only", "Node 0, zone   Normal   5000 4000 3000 2000 1000 500 200 100 50 0 0\n", 0},
        {"empty", "", 0},
        {"no zone on the line", "something else 1 2 3 4 5 6 7 8 9 10 11\n", 0},
        {"counts stop at a word", "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 2 x 5\n", 2 * HUGE_PAGE},
        {"no newline at the end", "Node 1, zone Normal 0 0 0 0 0 0 0 0 0 0 1", 2 * HUGE_PAGE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(free_bytes_in_huge_blocks(c.buddyinfo, PAGE, HUGE_PAGE), c.expected) << c.name;
}

TEST(PixelMemoryTest, MemoryIsAlignedToAHugePageAndHoldsWhatIsWritten) {
    // HUGE_PAGE / 4 + 1 words of four bytes end just past the first huge page.
    for (const std::size_t words : {std::size_t{1}, std::size_t{1000}, HUGE_PAGE / 4 + 1, std::size_t{5'000'000}}) {
        PixelMemory pixels = map_pixel_memory(words);
        ASSERT_NE(pixels.get(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels.get()) % HUGE_PAGE, 0u) << words;
        pixels[words - 1] = 0xff654321u;
        pixels[0] = 0xff123456u;
        EXPECT_EQ(pixels[0], 0xff123456u);
        // With one word the first and last pixel are the same, and the later write to pixels[0]
        // has replaced the other value.
        if (words > 1) {
            EXPECT_EQ(pixels[words - 1], 0xff654321u);
        }
    }
}

}  // namespace
}  // namespace mst::plot
