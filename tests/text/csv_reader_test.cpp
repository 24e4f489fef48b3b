#include "text/csv_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/errors.hpp"

#include <stdexcept>

#include "text/text_test_support.hpp"

namespace mst {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

using testing::error_of;

TEST(ParseDelimitedText, HeaderAndRowsWithLineNumbers) {
    const auto t = parse_delimited_text("a;b\n1;2\n\n  \n3;4\n", ';');
    EXPECT_THAT(t.header, ElementsAre("a", "b"));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_THAT(t.rows[0].fields, ElementsAre("1", "2"));
    EXPECT_EQ(t.rows[0].line, 2u);
    EXPECT_THAT(t.rows[1].fields, ElementsAre("3", "4"));
    EXPECT_EQ(t.rows[1].line, 5u);
}

TEST(ParseDelimitedText, LeadingBlankLinesAndCrLf) {
    const auto t = parse_delimited_text("\r\n\r\na;b\r\n1;2\r\n\r\n3;\r\n", ';');
    EXPECT_THAT(t.header, ElementsAre("a", "b"));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_THAT(t.rows[0].fields, ElementsAre("1", "2"));
    EXPECT_EQ(t.rows[0].line, 4u);
    EXPECT_THAT(t.rows[1].fields, ElementsAre("3", ""));
}

TEST(ParseDelimitedText, QuotedFields) {
    const auto t = parse_delimited_text(
        "\"x\";\"y\"\n\"Compound; lot 7\";\"2e-05\"\n\"say \"\"hi\"\"\";\"a\nb\"\nlast;\"\"\n", ';');
    EXPECT_THAT(t.header, ElementsAre("x", "y"));
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_THAT(t.rows[0].fields, ElementsAre("Compound; lot 7", "2e-05"));
    EXPECT_THAT(t.rows[1].fields, ElementsAre("say \"hi\"", "a\nb"));
    // The record after a field with a line break starts one line further down.
    EXPECT_EQ(t.rows[2].line, 5u);
    EXPECT_THAT(t.rows[2].fields, ElementsAre("last", ""));
}

TEST(ParseDelimitedText, ShortRowsAndNoFinalLineEnd) {
    const auto t = parse_delimited_text("a;b;c\n1\n4;5;6", ';');
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_THAT(t.rows[0].fields, ElementsAre("1"));
    EXPECT_THAT(t.rows[1].fields, ElementsAre("4", "5", "6"));
}

TEST(ParseDelimitedText, Failures) {
    EXPECT_THAT(error_of([] { parse_delimited_text("", ';'); }), HasSubstr("No columns"));
    EXPECT_THAT(error_of([] { parse_delimited_text("\n \n\r\n", ';'); }), HasSubstr("No columns"));
    EXPECT_THAT(error_of([] { parse_delimited_text("a;b\n1;2\n1;2;3\n", ';'); }),
                HasSubstr("Expected 2 fields in line 3, saw 3"));
}

TEST(CheckUtf8, AcceptsValidText) {
    EXPECT_NO_THROW(check_utf8("plain ascii"));
    EXPECT_NO_THROW(check_utf8("Fnorm [\u2030] \u00b1 \uD55C\uAD6D \U0001F600"));
}

TEST(CheckUtf8, NamesByteAndPosition) {
    struct Case {
        std::string bytes;
        std::size_t base;
        std::string expected;
    };
    const Case cases[] = {
        {"Fnorm [\x89]", 0, "byte 0x89 in position 7 as UTF-8: invalid start byte"},
        {"ab\xC0\xAF", 0, "byte 0xc0 in position 2 as UTF-8: invalid start byte"},  // overlong
        {"ab\xE2\x80", 3, "byte 0xe2 in position 5 as UTF-8: unexpected end of data"},
        {"\xE2(x", 0, "byte 0xe2 in position 0 as UTF-8: invalid continuation byte"},
        {"\xED\xA0\x80", 0, "invalid continuation byte"},  // surrogate half
        {"\xF5\x80\x80\x80", 0, "invalid start byte"},      // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_THAT(error_of([&] { check_utf8(c.bytes, c.base); }), HasSubstr(c.expected)) << c.bytes;
    }
}

TEST(ReadDelimitedFile, SkipsBomAndReadsFile) {
    TempDir dir;
    const auto p = dir.write("bom.csv", "\xEF\xBB\xBF\"Conc\";\"Fnorm [\u2030]\"\r\n\"1\";\"2\"\r\n");
    const auto t = read_delimited_file(p, ';');
    EXPECT_THAT(t.header, ElementsAre("Conc", "Fnorm [\u2030]"));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_THAT(t.rows[0].fields, ElementsAre("1", "2"));
}

TEST(ReadDelimitedFile, Cp1252ByteIsReportedAtItsFileOffset) {
    TempDir dir;
    const auto p = dir.write("cp.csv", "Ligand Concentration [M];Fnorm [\x89]\n1;2\n");
    EXPECT_THAT(error_of([&] { read_delimited_file(p, ';'); }),
                HasSubstr("byte 0x89 in position 32"));
    // Behind a BOM the position still counts from the start of the file.
    const auto q = dir.write("cp_bom.csv", "\xEF\xBB\xBF" "a;\x89\n");
    EXPECT_THAT(error_of([&] { read_delimited_file(q, ';'); }), HasSubstr("in position 5"));
}

TEST(ReadDelimitedFile, UnreadablePaths) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.csv"));
    EXPECT_THAT(error_of([&] { read_delimited_file(dir.file("folder.csv"), ';'); }),
                HasSubstr("Is a directory: '"));
    EXPECT_THAT(error_of([&] { read_delimited_file(dir.file("missing.csv"), ';'); }),
                HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace mst
