// Memory of reading a replicate file against its size, for files of rows
// without values (each would otherwise cost far more than its few bytes).

#include "group/replicate_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/allocation_counter.hpp"

namespace mst {
namespace {

TEST(ReplicateReaderMemory, RowsWithoutValuesCostNoMoreThanTheirTable) {
    constexpr std::size_t kSize = std::size_t{8} << 20;
    for (const std::string unit : {";\n", "NA;NA\n", "1;\n"}) {
        std::string bytes = "Ligand Concentration [M];Fnorm [\u2030]\n";
        bytes.reserve(kSize);
        while (bytes.size() + unit.size() <= kSize) bytes += unit;
        const testing::AllocationPeak peak;
        const ReplicateData data = decode_replicate_bytes(bytes, ReplicateFormat{});
        EXPECT_TRUE(data.conc.empty());
        // The parsed table takes at most 8 bytes per byte of text.
        EXPECT_LE(peak.bytes(), 9 * bytes.size()) << unit << ": " << peak.bytes() << " bytes";
    }
}

// A file far beyond the row limit is refused after the rows up to it: its
// memory is that of those rows, not of the file.
TEST(ReplicateReaderMemory, AFileBeyondTheRowLimitCostsOnlyTheRowsRead) {
    constexpr std::size_t kSize = std::size_t{8} << 20;
    std::string bytes = "Ligand Concentration [M];Fnorm [\u2030]\n";
    bytes.reserve(kSize);
    while (bytes.size() + 20 <= kSize) bytes += "1.5e-06;812.123456\n";
    const testing::AllocationPeak peak;
    EXPECT_THROW(decode_replicate_bytes(bytes, ReplicateFormat{}), std::runtime_error);
    EXPECT_LE(peak.bytes(), std::size_t{64} << 10) << peak.bytes() << " bytes";
}

}  // namespace
}  // namespace mst
