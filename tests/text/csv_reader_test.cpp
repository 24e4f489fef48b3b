/*
 * Checks how delimited text becomes a table of records, how text is tested for UTF-8, and how a
 * file's bytes are fetched before either happens. Tables are read through record_count,
 * record_fields and record_line, where record 0 is the header, so a count of 3 means a header and
 * two rows. Line numbers start at 1 and refer to the source text, blank lines included. Failures
 * are compared by message through error_of, so the wording of the errors is part of what is
 * tested.
 */
#include "text/csv_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/errors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_test_support.hpp"

namespace mst {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

using testing::error_of;

// One mebibyte, more than the largest file written here (300,000 bytes), so the limit stays out of
// the way in tests about something else.
constexpr std::size_t kLimit = std::size_t{1} << 20;

TEST(ParseDelimitedText, HeaderAndRowsWithLineNumbers) {
    const auto t = parse_delimited_text("a;b\n1;2\n\n  \n3;4\n", ';');
    EXPECT_THAT(record_fields(t, 0), ElementsAre("a", "b"));
    ASSERT_EQ(record_count(t), 3u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("1", "2"));
    EXPECT_EQ(record_line(t, 1), 2u);
    EXPECT_THAT(record_fields(t, 2), ElementsAre("3", "4"));
    EXPECT_EQ(record_line(t, 2), 5u);
}

TEST(ParseDelimitedText, LeadingBlankLinesAndCrLf) {
    const auto t = parse_delimited_text("\r\n\r\na;b\r\n1;2\r\n\r\n3;\r\n", ';');
    EXPECT_THAT(record_fields(t, 0), ElementsAre("a", "b"));
    ASSERT_EQ(record_count(t), 3u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("1", "2"));
    EXPECT_EQ(record_line(t, 1), 4u);
    EXPECT_THAT(record_fields(t, 2), ElementsAre("3", ""));
}

// Spreadsheet "CSV (Macintosh)" files end their lines in a lone CR; each
// counts as one line, also inside a quoted field and mixed with CR LF.
TEST(ParseDelimitedText, LoneCrEndsALine) {
    const auto t = parse_delimited_text("a;b\r1;2\r\r \r3;\"x\ry\"\r\n4;5\r", ';');
    EXPECT_THAT(record_fields(t, 0), ElementsAre("a", "b"));
    ASSERT_EQ(record_count(t), 4u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("1", "2"));
    EXPECT_EQ(record_line(t, 1), 2u);
    EXPECT_THAT(record_fields(t, 2), ElementsAre("3", "x\ry"));
    EXPECT_EQ(record_line(t, 2), 5u);
    EXPECT_THAT(record_fields(t, 3), ElementsAre("4", "5"));
    EXPECT_EQ(record_line(t, 3), 7u);
    EXPECT_TRUE(t.complete);
}

// A record limit stops the parse before the next record; blank lines after
// the last record allowed leave the table complete.
TEST(ParseDelimitedText, StopsAtTheRecordLimit) {
    const std::string_view text = "a;b\n1;2\n\n3;4\n5;6;7\n";  // the last row would fail
    // The limit includes the header: 3 allows "a;b", "1;2" and "3;4". The overlong row is never
    // parsed, so it raises no error, but complete turns false because a record is left.
    const auto t = parse_delimited_text(text, ';', 3);
    ASSERT_EQ(record_count(t), 3u);
    EXPECT_FALSE(t.complete);
    EXPECT_EQ(record_line(t, 2), 4u);
    EXPECT_THAT(record_fields(t, 2), ElementsAre("3", "4"));
    EXPECT_THAT(error_of([&] { parse_delimited_text(text, ';', 4); }), HasSubstr("Expected 2 fields in line 5"));
    // The limit of 2 is used up by the header and one row; what follows is blank, so nothing was
    // cut off.
    const auto whole = parse_delimited_text("a;b\n1;2\n\n \n", ';', 2);
    EXPECT_EQ(record_count(whole), 2u);
    EXPECT_TRUE(whole.complete);
}

TEST(ParseDelimitedText, QuotedFields) {
    const auto t = parse_delimited_text(
        "\"x\";\"y\"\n\"Compound; lot 7\";\"2e-05\"\n\"say \"\"hi\"\"\";\"a\nb\"\nlast;\"\"\n", ';');
    EXPECT_THAT(record_fields(t, 0), ElementsAre("x", "y"));
    ASSERT_EQ(record_count(t), 4u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("Compound; lot 7", "2e-05"));
    EXPECT_THAT(record_fields(t, 2), ElementsAre("say \"hi\"", "a\nb"));
    // The record after a field with a line break starts one line further down.
    EXPECT_EQ(record_line(t, 3), 5u);
    EXPECT_THAT(record_fields(t, 3), ElementsAre("last", ""));
}

TEST(ParseDelimitedText, ShortRowsAndNoFinalLineEnd) {
    // A row shorter than the header keeps its own length, with no padding: "1" gives one field,
    // not three. Code that indexes fields by column must check the size first.
    const auto t = parse_delimited_text("a;b;c\n1\n4;5;6", ';');
    ASSERT_EQ(record_count(t), 3u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("1"));
    EXPECT_THAT(record_fields(t, 2), ElementsAre("4", "5", "6"));
}

TEST(ParseDelimitedText, Failures) {
    // Text without any record fails just as empty text does, since no header can be taken from it.
    EXPECT_THAT(error_of([] { parse_delimited_text("", ';'); }), HasSubstr("No columns"));
    EXPECT_THAT(error_of([] { parse_delimited_text("\n \n\r\n", ';'); }), HasSubstr("No columns"));
    // The header sets the greatest number of fields a row may have; the message gives that number,
    // the line and the number found.
    EXPECT_THAT(error_of([] { parse_delimited_text("a;b\n1;2\n1;2;3\n", ';'); }),
                HasSubstr("Expected 2 fields in line 3, saw 3"));
}

TEST(CheckUtf8, AcceptsValidText) {
    // Covers sequences of one to four bytes: U+00B1 takes two, U+2030 and the Korean letters
    // three, U+1F600 four.
    EXPECT_NO_THROW(check_utf8("plain ascii"));
    EXPECT_NO_THROW(check_utf8("Fnorm [\u2030] \u00b1 \uD55C\uAD6D \U0001F600"));
}

TEST(CheckUtf8, NamesByteAndPosition) {
    struct Case {
        std::string bytes;
        // Added to the index within the bytes, for text that starts further into a file.
        std::size_t base;
        std::string expected;
    };
    // The byte and position named are those where the bad sequence starts, not where it breaks:
    // "\xE2(x" reports 0xe2 at 0, although "(" is what fails. In the third case index 2 plus base
    // 3 gives position 5.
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
    // The three BOM bytes must go before parsing; otherwise they would stand in front of the
    // opening quote of the first header field.
    const auto t = read_delimited_file(p, ';', kLimit);
    EXPECT_THAT(record_fields(t, 0), ElementsAre("Conc", "Fnorm [\u2030]"));
    ASSERT_EQ(record_count(t), 2u);
    EXPECT_THAT(record_fields(t, 1), ElementsAre("1", "2"));
}

TEST(ReadDelimitedFile, Cp1252ByteIsReportedAtItsFileOffset) {
    TempDir dir;
    const auto p = dir.write("cp.csv", "Ligand Concentration [M];Fnorm [\x89]\n1;2\n");
    // "Ligand Concentration [M];" takes 25 bytes and "Fnorm [" another 7, so the bad byte is at
    // offset 32.
    EXPECT_THAT(error_of([&] { read_delimited_file(p, ';', kLimit); }),
                HasSubstr("byte 0x89 in position 32"));
    // Behind a BOM the position still counts from the start of the file.
    const auto q = dir.write("cp_bom.csv", "\xEF\xBB\xBF" "a;\x89\n");
    // Three BOM bytes and the two of "a;" make 5; counting from after the BOM would give 2.
    EXPECT_THAT(error_of([&] { read_delimited_file(q, ';', kLimit); }), HasSubstr("in position 5"));
}

TEST(ReadDelimitedFile, UnreadablePaths) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.csv"));
    EXPECT_THAT(error_of([&] { read_delimited_file(dir.file("folder.csv"), ';', kLimit); }),
                HasSubstr("Is a directory: '"));
    EXPECT_THAT(error_of([&] { read_delimited_file(dir.file("missing.csv"), ';', kLimit); }),
                HasSubstr("No such file or directory"));
}

TEST(ReadFileBytes, RefusesAnythingButARegularFileWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir.file("R.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A read that waits for a writer would never end: the alarm ends the test.
    ::alarm(30);
    // Opening a named pipe to read normally blocks until a writer appears, so the file type has to
    // be found out without such a wait. The checks are EXPECT, not ASSERT, so that a failed one
    // still reaches the call that cancels the alarm.
    EXPECT_EQ(error_of([&] { read_file_bytes(fifo, kLimit); }),
              "Not a regular file (a named pipe): '" + fifo.string() + "'");
    if (std::filesystem::exists("/dev/zero")) {
        // This device never reaches an end of file, so it too must be refused by its type.
        EXPECT_EQ(error_of([&] { read_file_bytes("/dev/zero", kLimit); }),
                  "Not a regular file (a character device): '/dev/zero'");
    }
    ::alarm(0);
}

TEST(ReadFileBytes, SizeLimit) {
    TempDir dir;
    const auto p = dir.write("r.csv", std::string(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
    EXPECT_EQ(read_file_bytes(p, 1000).size(), 1000u);
    EXPECT_EQ(error_of([&] { read_file_bytes(p, 999); }),
              "file is 1000 bytes, above the limit of 999 bytes: '" + p.string() + "'");
    EXPECT_EQ(read_file_bytes(dir.write("empty.csv", ""), 0), "");
    // A file whose size the system does not tell is held to the limit as read.
    if (std::filesystem::exists("/proc/self/status")) {
        // Files under /proc report a size of 0, so the excess shows up only while reading; the
        // message therefore says "more than" instead of an exact size.
        EXPECT_THAT(error_of([&] { read_file_bytes("/proc/self/status", 10); }),
                    HasSubstr("file is more than 10 bytes, above the limit of 10 bytes"));
    }
}

// A watcher sees the bytes read so far before each further block (64 KiB,
// then doubling) and can stop the reading by throwing.
TEST(ReadFileBytes, AWatcherSeesGrowingBlocksAndCanStopTheReading) {
    TempDir dir;
    std::string content(300'000, 'x');
    // The letters repeat every 182 bytes, which does not divide the block size of 65536, so a
    // block put in the wrong place or read twice would not compare equal.
    for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
    const auto p = dir.write("r.csv", content);
    std::vector<std::size_t> seen;
    const std::string bytes = read_file_bytes(p, kLimit, [&](std::string_view so_far) {
        EXPECT_EQ(so_far, std::string_view(content).substr(0, so_far.size()));
        seen.push_back(so_far.size());
    });
    EXPECT_EQ(bytes, content);
    // The watcher runs between blocks, not at the end: the last block stops at 300,000 bytes, and
    // no call reports that size.
    EXPECT_THAT(seen, ElementsAre(65536u, 131072u, 262144u));
    seen.clear();
    EXPECT_EQ(error_of([&] {
                  read_file_bytes(p, kLimit, [&](std::string_view so_far) {
                      seen.push_back(so_far.size());
                      // 65536 is below the threshold and 131072 above it, so the second call
                      // throws. The size is recorded first, which is why the stopping call appears
                      // in the list.
                      if (so_far.size() > 100'000) throw std::runtime_error("enough");
                  });
              }),
              "enough");
    EXPECT_THAT(seen, ElementsAre(65536u, 131072u));
    // A file within the first block is read at once, unwatched.
    EXPECT_EQ(read_file_bytes(dir.write("s.csv", "a;b\n"), kLimit, [](std::string_view) { FAIL(); }), "a;b\n");
}

}  // namespace
}  // namespace mst
