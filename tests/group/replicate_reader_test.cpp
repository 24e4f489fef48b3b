#include "group/replicate_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/errors.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "checksum/sha256.hpp"
#include "group/group_test_support.hpp"

namespace mst {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The default file format and limits.
const ReplicateFormat kFormat = ReplicateFormat{};
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kHeader = "Ligand Concentration [M];Fnorm [\u2030]\n";

using testing::error_of;

TEST(MissingMarker, Table) {
    for (const char* m : {"", "   ", "NA", "na", " N/A ", "n/a", "NaN", "nan", "NAN", "-NaN", "-nan",
                          "NULL", "null", "None", "<NA>", "#N/A", "#NA", "#N/A N/A", "1.#IND",
                          "-1.#QNAN", "\tnull\t"}) {
        EXPECT_TRUE(is_missing_marker(m)) << '"' << m << '"';
    }
    for (const char* v : {"0", "n.d.", "inf", "NAx", "N A", "-", "none?", "1e-05"}) {
        EXPECT_FALSE(is_missing_marker(v)) << '"' << v << '"';
    }
}

TEST(ParseDecimal, NumbersAndNonNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1e-05", 1e-05},       {"2E-08", 2e-08},      {" 936.526614 ", 936.526614},
        {"+5", 5.0},            {"-5.5", -5.5},        {".5", 0.5},
        {"5.", 5.0},            {"857", 857.0},        {"inf", kInf},
        {"-Infinity", -kInf},   {"+INF", kInf},        {"1e999", kInf},
        {"1E999", kInf},        {"-1e999", -kInf},     {"1e-999", 0.0},
        {"0.000e999", 0.0},     {"123456e-400", 0.0},  {"0.00001e310", 1e305},
        {"n.d.", std::nullopt}, {"1,5", std::nullopt}, {"1e", std::nullopt},
        {"+-1", std::nullopt},  {"0x10", std::nullopt}, {"12abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_decimal(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::signbit(*parse_decimal("-1e-999")));
}

TEST(ParseWholeNumber, OnlyDigitsWithSign) {
    EXPECT_EQ(parse_whole_number("812"), 812);
    EXPECT_EQ(parse_whole_number(" -3 "), -3);
    EXPECT_EQ(parse_whole_number("+7"), 7);
    for (const char* t : {"812.0", "8e2", "1.5", "inf", "", "-", "99999999999999999999"}) {
        EXPECT_FALSE(parse_whole_number(t).has_value()) << t;
    }
}

TEST(ReadReplicateFile, DropsRowsMissingEitherValue) {
    const auto data = read_replicate_file(testing::test_data_dir() /
                                          "edge/input/MST_data_E01_Missing_pH7/rep_na_markers.csv", kFormat);
    ASSERT_EQ(data.conc.size(), 11u);
    ASSERT_EQ(data.fnorm.size(), 11u);
    EXPECT_EQ(data.conc[0].value, 2e-05);
    EXPECT_EQ(data.fnorm[0].value, 903.746107);
    EXPECT_EQ(data.conc[2].value, 2.5e-06);  // rows with "NA" and "" Fnorm are gone
    EXPECT_EQ(data.conc.back().value, 6.103515625e-10);
    EXPECT_FALSE(data.conc[0].whole.has_value());
    EXPECT_FALSE(data.fnorm[0].whole.has_value());
}

TEST(ReadReplicateFile, GivesTheDigestOfExactlyTheBytesItParsed) {
    TempDir dir;
    const std::string bytes = "\xEF\xBB\xBF" + kHeader + "1e-6;900\r\n2e-6;910\n";
    const auto path = dir.write("rep.csv", bytes);
    const auto data = read_replicate_file(path, kFormat);
    ASSERT_EQ(data.conc.size(), 2u);
    EXPECT_EQ(data.bytes, bytes.size());
    EXPECT_EQ(data.sha256, sha256_hex(bytes));
}

TEST(ReadReplicateFile, BlankLinesAndQuotedCrLfWithBom) {
    const auto dir = testing::test_data_dir() / "edge/input/MST_data_E01_Missing_pH7";
    const auto blank = read_replicate_file(dir / "rep_blank_lines.csv", kFormat);
    EXPECT_EQ(blank.conc.size(), 14u);
    EXPECT_EQ(blank.conc[0].value, 1e-05);
    const auto quoted = read_replicate_file(dir / "rep_quoted.csv", kFormat);
    ASSERT_EQ(quoted.conc.size(), 16u);
    EXPECT_EQ(quoted.conc[0].value, 2e-05);
    EXPECT_EQ(quoted.fnorm[0].value, 867.287418);
}

TEST(ReadReplicateFile, WholeNumberColumns) {
    TempDir dir;
    // Fnorm whole in every row: kept as integers; concentrations are not.
    auto data = read_replicate_file(dir.write("w.csv", kHeader + "1e-05;812\n2e-05;-3\n"), kFormat);
    ASSERT_EQ(data.fnorm.size(), 2u);
    EXPECT_EQ(data.fnorm[0].whole, 812);
    EXPECT_EQ(data.fnorm[1].whole, -3);
    EXPECT_FALSE(data.conc[0].whole.has_value());

    // Whole concentrations are whole too; "-0" among integers is zero,
    // while among decimals it stays a negative zero.
    data = read_replicate_file(dir.write("c.csv", kHeader + "-0;812.5\n1;-0\n"), kFormat);
    EXPECT_EQ(data.conc[1].whole, 1);
    EXPECT_EQ(data.conc[0].whole, 0);
    EXPECT_FALSE(std::signbit(data.conc[0].value));
    EXPECT_TRUE(std::signbit(data.fnorm[1].value));

    // One decimal value, or one missing value, anywhere in the column makes
    // the whole column decimal.
    for (const std::string body : {"1e-05;812\n2e-05;813.0\n", "1e-05;812\n2e-05;NA\n3e-05;814\n",
                                   "1e-05;812\n2e-05;inf\n", "1e-05;812\n2e-05;\n3e-05;8e2\n"}) {
        data = read_replicate_file(dir.write("m.csv", kHeader + body), kFormat);
        ASSERT_FALSE(data.fnorm.empty());
        for (const auto& f : data.fnorm) {
            EXPECT_FALSE(f.whole.has_value()) << body;
        }
    }
    // The rule is per column: a missing concentration leaves Fnorm whole,
    // although that row is dropped.
    data = read_replicate_file(dir.write("k.csv", kHeader + "1;812\nNA;815\n3;814\n"), kFormat);
    ASSERT_EQ(data.fnorm.size(), 2u);
    EXPECT_EQ(data.fnorm[1].whole, 814);
    EXPECT_FALSE(data.conc[1].whole.has_value());
}

TEST(ReadReplicateFile, ColumnsByHeaderTextAnyPosition) {
    TempDir dir;
    const auto data = read_replicate_file(
        dir.write("p.csv", "Fnorm [\u2030];Other;Ligand Concentration [M]\n900.5;x;1e-6\n"), kFormat);
    ASSERT_EQ(data.conc.size(), 1u);
    EXPECT_EQ(data.conc[0].value, 1e-6);
    EXPECT_EQ(data.fnorm[0].value, 900.5);
}

// A "CSV (Macintosh)" export: lone CR line ends, blanks around the column
// names (quoted or not).
TEST(ReadReplicateFile, CrLineEndsAndBlanksAroundColumnNames) {
    TempDir dir;
    for (const std::string header : {"Ligand Concentration [M] ; Fnorm [\u2030]\r",
                                     "\" Ligand Concentration [M]\";\"Fnorm [\u2030]\t\"\r"}) {
        const auto data = read_replicate_file(dir.write("mac.csv", header + "1e-6;900.5\r2e-6;910\r\r"), kFormat);
        ASSERT_EQ(data.conc.size(), 2u) << header;
        EXPECT_EQ(data.conc[1].value, 2e-6);
        EXPECT_EQ(data.fnorm[0].value, 900.5);
    }
    // The exact name wins over one that matches only once trimmed.
    const auto exact = read_replicate_file(
        dir.write("two.csv", "Fnorm [\u2030] ;Ligand Concentration [M];Fnorm [\u2030]\n1;1e-6;2\n"), kFormat);
    ASSERT_EQ(exact.fnorm.size(), 1u);
    EXPECT_EQ(exact.fnorm[0].value, 2.0);
}

// Reading stops once the usable rows pass the limit: what follows is never
// parsed (here a row that would fail). Rows without values do not count.
TEST(ReadReplicateFile, StopsReadingOnceTheRowLimitIsPassed) {
    TempDir dir;
    ReplicateFormat format = kFormat;
    format.max_points = 3;
    EXPECT_EQ(error_of([&] {
                  read_replicate_file(dir.write("long.csv", kHeader + "1;2\n2;3\n3;4\n4;5\n5;6\nn.d.;7\n"), format);
              }),
              "more than 3 usable rows (reading stopped at line 5), above the limit of 3 points per replicate "
              "(--max-points)");
    // One row more than the limit and no further record: returned whole, for
    // the caller to refuse with its count.
    EXPECT_EQ(read_replicate_file(dir.write("four.csv", kHeader + "1;2\n2;3\n3;4\n4;5\n\n"), format).conc.size(), 4u);
    // Past the limit, a large file is not read further: a byte that is not
    // UTF-8 far beyond it is never seen.
    std::string large = kHeader;
    while (large.size() < 200'000) large += "1e-06;812.5\n";
    large += "\xff\n";
    EXPECT_EQ(error_of([&] { read_replicate_file(dir.write("large.csv", large), format); }),
              "more than 3 usable rows (reading stopped at line 5), above the limit of 3 points per replicate "
              "(--max-points)");
    format.max_points = 0;  // no limit: the whole file is read
    EXPECT_THAT(error_of([&] { read_replicate_file(dir.file("large.csv"), format); }),
                HasSubstr("cannot decode byte 0xff"));
    format.max_points = 3;
    // Many rows without a value between the usable ones.
    std::string body = "1;2\n";
    for (int i = 0; i < 50; ++i) body += "NA;3\n4;\n";
    body += "2;3\n3;4\n";
    const auto data = read_replicate_file(dir.write("gaps.csv", kHeader + body), format);
    ASSERT_EQ(data.conc.size(), 3u);
    EXPECT_EQ(data.conc[2].value, 3.0);
}

TEST(ReadReplicateFile, OverflowingValuesBecomeInfinite) {
    const auto data = read_replicate_file(
        testing::test_data_dir() / "edge/input/MST_data_E02_BadFiles_pH7/three_overflow_values.csv", kFormat);
    ASSERT_EQ(data.conc.size(), 16u);
    EXPECT_EQ(data.conc[1].value, kInf);
    EXPECT_EQ(data.fnorm[7].value, -kInf);
    EXPECT_EQ(data.fnorm[12].value, kInf);
}

TEST(ReadReplicateFile, HeaderOnlyGivesNoRows) {
    TempDir dir;
    const auto data = read_replicate_file(dir.write("h.csv", kHeader), kFormat);
    EXPECT_TRUE(data.conc.empty());
}

TEST(ReadReplicateFile, Failures) {
    TempDir dir;
    const auto bad = testing::test_data_dir() / "edge/input/MST_data_E02_BadFiles_pH7";
    EXPECT_EQ(error_of([&] { read_replicate_file(bad / "no_permille.csv", kFormat); }),
              "Column not found: 'Fnorm [\u2030]'; the header (line 1) has 4 columns: 'Capillary', "
              "'Ligand Concentration [M]', 'Target Concentration [M]', 'Fnorm' (name the column with "
              "--signal-column, or the field separator with --delimiter)");
    EXPECT_EQ(error_of([&] { read_replicate_file(bad / "text_value.csv", kFormat); }),
              "Value is not a number: 'n.d.' (column 'Fnorm [\u2030]', line 7)");
    EXPECT_THAT(error_of([&] { read_replicate_file(bad / "cp1252_permille.csv", kFormat); }),
                HasSubstr("byte 0x89 in position 32"));
    EXPECT_THAT(error_of([&] { read_replicate_file(bad / "folder_named_like.csv", kFormat); }),
                HasSubstr("Is a directory"));
    EXPECT_EQ(error_of([&] {
                  read_replicate_file(dir.write("c.csv", "Concentration [M];Fnorm [\u2030]\n1;2\n"), kFormat);
              }),
              "Column not found: 'Ligand Concentration [M]'; the header (line 1) has 2 columns: "
              "'Concentration [M]', 'Fnorm [\u2030]' (name the column with --conc-column, or the field "
              "separator with --delimiter)");
    // A comma-separated file read with ';' has one long column name; many
    // columns are listed up to twenty.
    EXPECT_EQ(error_of([&] {
                  read_replicate_file(dir.write("comma.csv", "Ligand Concentration [M],Fnorm [\u2030]\n1,2\n"), kFormat);
              }),
              "Column not found: 'Ligand Concentration [M]'; the header (line 1) has 1 column: "
              "'Ligand Concentration [M],Fnorm [\u2030]' (name the column with --conc-column, or the field "
              "separator with --delimiter)");
    std::string wide;
    for (int i = 1; i <= 25; ++i) {
        wide += 'c';
        wide += std::to_string(i);
        wide += i < 25 ? ';' : '\n';
    }
    EXPECT_THAT(error_of([&] { read_replicate_file(dir.write("wide.csv", wide), kFormat); }),
                HasSubstr("has 25 columns: 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10', 'c11', "
                          "'c12', 'c13', 'c14', 'c15', 'c16', 'c17', 'c18', 'c19', 'c20' and 5 more (name"));
    EXPECT_THAT(error_of([&] { read_replicate_file(dir.write("e.csv", ""), kFormat); }),
                HasSubstr("No columns"));
    const auto big = dir.write("big.csv", kHeader + "1;2\n");
    EXPECT_THAT(error_of([&] { read_replicate_file(big, [] { ReplicateFormat f = kFormat; f.max_file_bytes = 10; return f; }()); }),
                HasSubstr("file is 41 bytes, above the limit of 10 bytes"));
}

// A negative concentration fails the file, naming the line as counted in
// the file (header and blank lines included) and the value.
TEST(ReadReplicateFile, NegativeConcentrationNamesLineAndValue) {
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"1e-05;812\n\n2e-05;813\n3e-05;814\n\n-1e-9;816\n",
         "negative concentration -1e-09 in line 7"},
        {"2;812\n-5;813\n", "negative concentration -5 in line 3"},
        {"1e-05;812\n-inf;813\n", "negative concentration -inf in line 3"},
        // Even where the row would be dropped for its missing Fnorm.
        {"1e-05;NA\n-2.5e-06;\n", "negative concentration -2.5e-06 in line 3"},
        // The first one found, before failures of the Fnorm column.
        {"1e-05;n.d.\n-1;812\n-2;812\n", "negative concentration -1 in line 3"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { read_replicate_file(dir.write("n.csv", kHeader + c.body), kFormat); }), c.error)
            << c.body;
    }
    // Zero, also written with a sign or too small for a double, is no negative.
    const auto zeros = read_replicate_file(dir.write("z.csv", kHeader + "-0;812\n-0.0;813\n-1e-999;814\n"), kFormat);
    EXPECT_EQ(zeros.conc.size(), 3u);
}

}  // namespace
}  // namespace mst
