// Mutation smoke test of the replicate reader: damaged variants of a small
// export must either read or fail with a runtime_error, never crash, hang or
// return columns of different lengths. Deterministic (fixed seed).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "group/group_test_support.hpp"
#include "group/replicate_reader.hpp"

namespace mst {
namespace {

using testing::TempDir;

// The default file format and limits.
const ReplicateFormat kFormat = ReplicateFormat{};
// Packs the reader's hard cases into one export: a byte order mark, a blank line, quoted
// separators, line breaks and doubled quotes, padding, a missing value in each column, infinities,
// mixed line ends, and last rows without a Note field.
const std::string kSeed =
    "\xEF\xBB\xBF"
    "Pos;\"Ligand Concentration [M]\";Fnorm [\xE2\x80\xB0];Note\r\n"
    "\r\n"
    "1;2e-05;903.5;\"a;b\"\r\n"
    "2;1e-05;NA;\"multi\nline\"\r\n"
    "3; 5e-06 ;899;\"say \"\"hi\"\"\"\r\n"
    "4;;880.25;x\r\n"
    "5;1.25e-06;inf;\r\n"
    "6;6.25e-07;-1e999\n"
    "7;3e-07;812\n";

// Applies one to four single-byte edits, each to the result of the one before, so a multi-byte
// character can be split. An emptied text ends the loop, as size() - 1 would wrap around.
std::string mutated(std::string text, std::mt19937& rng) {
    static const std::string specials = "\";\r\n \t.eE-+0123456789\xE2\x80\xB0\xEF\xBB\xBF\xFF\x80";
    std::uniform_int_distribution<int> how(0, 3);
    std::uniform_int_distribution<int> count(1, 4);
    for (int n = count(rng); n > 0 && !text.empty(); --n) {
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        const std::size_t i = at(rng);
        const char c = specials[std::uniform_int_distribution<std::size_t>(0, specials.size() - 1)(rng)];
        switch (how(rng)) {
            case 0: text[i] = c; break;
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(i), c); break;
            case 2: text.erase(i, 1); break;
            // Cuts the text before byte i, as in a file that breaks off; i = 0 leaves nothing.
            default: text.resize(i); break;
        }
    }
    return text;
}

TEST(ReplicateReaderSmoke, DamagedExportsReadOrFailCleanly) {
    TempDir dir;
    // The standard fixes this engine's sequence but not the distributions' algorithm, so another
    // standard library may give other variants.
    std::mt19937 rng(20240611u);
    int read_ok = 0;
    int failed = 0;
    for (int round = 0; round < 600; ++round) {
        // Round 0 reads the seed undamaged; later rounds each damage a fresh copy, so damage does
        // not pile up.
        const std::string text = round == 0 ? kSeed : mutated(kSeed, rng);
        const auto path = dir.write("rep.csv", text);
        try {
            const ReplicateData data = read_replicate_file(path, kFormat);
            ASSERT_EQ(data.conc.size(), data.fnorm.size()) << round;
            for (std::size_t i = 0; i < data.conc.size(); ++i) {
                // Infinity is allowed, NaN is not.
                ASSERT_FALSE(std::isnan(data.conc[i].value)) << round;
                ASSERT_FALSE(std::isnan(data.fnorm[i].value)) << round;
            }
            ++read_ok;
        } catch (const std::runtime_error&) {
            // Any other exception type escapes and fails the test.
            ++failed;
        }
    }
    // Both outcomes occur, so the mutations reach past the header check.
    EXPECT_GT(read_ok, 0);
    EXPECT_GT(failed, 0);
}

TEST(ReplicateReaderSmoke, SeedReadsAsExpected) {
    TempDir dir;
    const ReplicateData data = read_replicate_file(dir.write("rep.csv", kSeed), kFormat);
    // Pos 2 lacks Fnorm and Pos 4 the concentration, so Pos 1, 3, 5, 6 and 7 become indices 0 to
    // 4.
    ASSERT_EQ(data.conc.size(), 5u);
    EXPECT_EQ(data.conc[1].value, 5e-06);
    EXPECT_EQ(data.fnorm[2].value, std::numeric_limits<double>::infinity());
    EXPECT_EQ(data.fnorm[3].value, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(data.fnorm[4].value, 812.0);
}

}  // namespace
}  // namespace mst
