/*
 * Checks how numbers and lists are spelled in text: a fixed number of decimals, the shortest form
 * that reads back exactly, padding to a width, and quoted lists. NaN differs between the two
 * number forms: fixed writes "nan", csv_double an empty field.
 */
#include "text/number_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mst {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

TEST(FixedText, RoundsAndSpellsSpecialValues) {
    // Exact ties go to the even digit: 0.125 gives 0.12, but 0.375 gives 0.38. A negative value
    // that rounds to zero keeps its sign, while NaN loses it.
    const FixedCase cases[] = {
        {32.5249, 2, "32.52"},   {3930.8349, 2, "3930.83"}, {0.125, 2, "0.12"},  // exact binary half: even
        {0.375, 2, "0.38"},      {2.5, 0, "2"},              {-0.004, 2, "-0.00"},
        {20.0, 1, "20.0"},       {kInf, 2, "inf"},           {-kInf, 4, "-inf"},
        {kNaN, 2, "nan"},        {-kNaN, 6, "nan"},          {1e-7, 6, "0.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
    }
}

struct CsvCase {
    double value;
    const char* text;
};

TEST(CsvDouble, ShortestRoundTripWithPositionalAndScientificRanges) {
    // The cases sit on both sides of each switch of notation: 0.0001 is positional and 5e-05 is
    // not; 9999999999999998.0 is positional and 1e+16 is not. Whole numbers in positional form
    // keep ".0".
    const CsvCase cases[] = {
        {2e-08, "2e-08"},
        {1.5e-08, "1.5e-08"},
        {5e-05, "5e-05"},
        {1e-04, "0.0001"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {12.345678901234567, "12.345678901234567"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.2345e20, "1.2345e+20"},
        {-3.0, "-3.0"},
        {-2.5e-7, "-2.5e-07"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-300, "1e-300"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv_double(c.value), c.text) << c.text;
    }
}

TEST(Padding, CountsCodePointsAndNeverCuts) {
    EXPECT_EQ(pad_right("abc", 5), "abc  ");
    EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
    // Four letters of three bytes and an underscore are 13 bytes but 5 code points; padding by
    // bytes would come out too short.
    EXPECT_EQ(code_point_count("한국_샘플"), 5u);
    EXPECT_EQ(pad_right("한국", 4), "한국  ");
    EXPECT_EQ(pad_right("Corrected \u03b1", 12), "Corrected \u03b1 ");
}

TEST(QuotedList, QuotesEntriesLikeTheFoundLine) {
    EXPECT_EQ(quoted_list_text({"MST_data_A", "MST_data_B"}), "['MST_data_A', 'MST_data_B']");
    EXPECT_EQ(quoted_list_text({}), "[]");
    EXPECT_EQ(quoted_list_text({"MST_data_한국_샘플_pH7"}), "['MST_data_한국_샘플_pH7']");
    // An apostrophe switches the entry to double quotes; if it holds both kinds, single quotes
    // return and the apostrophe is escaped.
    EXPECT_EQ(quoted_list_text({"it's"}), "[\"it's\"]");
    EXPECT_EQ(quoted_list_text({"a'b\"c"}), "['a\\'b\"c']");
    EXPECT_EQ(quoted_list_text({"back\\slash"}), "['back\\\\slash']");
    EXPECT_EQ(quoted_list_text({"tab\there\nnl\rcr"}), "['tab\\there\\nnl\\rcr']");
    EXPECT_EQ(quoted_list_text({std::string("bell\x07")}), "['bell\\x07']");
    // Other control characters, C1 ones included, by their code; a letter
    // that merely shares a lead byte with them is kept.
    EXPECT_EQ(quoted_list_text({"del\x7f", "esc\x1b", "next\u0085line", "5 \u00b5M"}),
              "['del\\x7f', 'esc\\x1b', 'next\\x85line', '5 \u00b5M']");
}

}  // namespace
}  // namespace mst
