// Memory of a parsed table against the size of its text, for texts made to
// cost the most per byte: one field per byte, one record per two bytes.

#include "text/csv_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/allocation_counter.hpp"

namespace mst {
namespace {

// The text of about `size` bytes that repeats `unit` after `head`.
std::string repeated(const std::string& head, const std::string& unit, std::size_t size) {
    std::string text = head;
    text.reserve(size);
    while (text.size() + unit.size() <= size) text += unit;
    return text;
}

TEST(DelimitedTableMemory, StaysASmallMultipleOfTheText) {
    constexpr std::size_t kSize = std::size_t{8} << 20;
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"one line of delimiters", std::string(kSize, ';')},
        {"records of empty fields", repeated("a;b\n", ";\n", kSize)},
        {"records of one character", repeated("a\n", "x\n", kSize)},
        {"quoted empty fields", repeated("a;b;c\n", "\"\";\"\";\"\"\n", kSize)},
        {"numbers", repeated("a;b\n", "1;2\n", kSize)},
    };
    for (const Case& c : cases) {
        const testing::AllocationPeak peak;
        const DelimitedTable table = parse_delimited_text(c.text, ';');
        ASSERT_GT(record_count(table), 0u);
        // 4 bytes per field and 8 per record: at most 8 bytes per byte of text.
        EXPECT_LE(peak.bytes(), 9 * c.text.size()) << c.what << ": " << peak.bytes() << " bytes";
    }
}

}  // namespace
}  // namespace mst
