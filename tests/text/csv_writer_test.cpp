/*
 * Checks the text of single CSV fields and the files that CsvWriter makes of them. csv_field does
 * two separate things: it puts an apostrophe before text a spreadsheet would take for a formula,
 * and it quotes what would break the record. The file tests compare exact bytes, including the BOM
 * at the start and the bare LF after each record.
 */
#include "text/csv_writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "text/text_test_support.hpp"

namespace mst {
namespace {

using testing::read_bytes;
using testing::TempDir;

TEST(CsvField, QuotesOnlyWhenNeeded) {
    struct Case {
        std::string in, out;
    };
    // Comma, double quote, LF and CR call for quoting; a semicolon does not, as the delimiter here
    // is the comma.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"Replicate,4.csv", "\"Replicate,4.csv\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"semi;colon and 'single'", "semi;colon and 'single'"},
        {"\uD55C\uAD6D", "\uD55C\uAD6D"},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(CsvField, TextASpreadsheetWouldEvaluateStaysTextAndNumbersStayNumbers) {
    struct Case {
        std::string in, out;
    };
    // The apostrophe goes inside the quotes when a field needs both. A leading sign alone does not
    // decide: "-2+3" is no number and gets the apostrophe, "-1.5e-09" is one and stays.
    const Case cases[] = {
        {"=2+3.csv", "'=2+3.csv"},
        {"MST_data_=HYPERLINK(\"x\")_pH7", "\"MST_data_=HYPERLINK(\"\"x\"\")_pH7\""},  // not at the start
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+cmd", "'+cmd"},
        {"-2+3", "'-2+3"},
        {"-", "'-"},
        {"\tx", "'\tx"},
        {"\r=x", "\"'\r=x\""},
        // Numbers as the program writes them are never touched.
        {"-1.5e-09", "-1.5e-09"},
        {"+3", "+3"},
        {"-0.0", "-0.0"},
        {"-inf", "-inf"},
        {"2e-08", "2e-08"},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

TEST(CsvWriter, BomRecordsAndLineEnds) {
    TempDir dir;
    const auto p = dir.file("out.csv");
    {
        CsvWriter out(p);
        out.write_record({"File", "Conc_M"});
        const std::vector<std::string> row{"a,b.csv", "2e-08"};
        out.write_record(row);
        out.close();
    }
    // The literal is split after the BOM because F is a hex digit and would be read as part of the
    // \xBF escape.
    EXPECT_EQ(read_bytes(p), "\xEF\xBB\xBF" "File,Conc_M\n\"a,b.csv\",2e-08\n");
}

TEST(CsvWriter, ReplacesExistingFileAndClosesOnScopeExit) {
    TempDir dir;
    const auto p = dir.write("out.csv", "old content that is longer than the new one\n");
    {
        // No close() here: the destructor has to finish the file, so the bytes are read after the
        // inner block ends.
        CsvWriter out(p);
        out.write_record({"x"});
    }
    EXPECT_EQ(read_bytes(p), "\xEF\xBB\xBFx\n");
}

TEST(CsvWriter, UncreatableFileThrows) {
    TempDir dir;
    EXPECT_THROW(CsvWriter(dir.file("no_such_folder") / "out.csv"), std::runtime_error);
}

}  // namespace
}  // namespace mst
