// Runs analyze_and_write_group on every group of the golden cases in
// tests/data/{standard,edge} whose expected output folder holds files, and
// compares what it writes with the expected files:
//  - final report and data-availability statement line for line (the two
//    statement lines that name the software differ by design);
//  - task log without time stamps, and only up to ": " on "Failed {fname}: "
//    and "Global Fitting Failed: " lines (the failure wording is our own);
//  - the five figure captions byte for byte where they are expected;
//  - the two CSV files field by field: texts exactly, numbers to 1e-8
//    relative, and an equal value must have the same text (integer,
//    positional or scientific form).
// The expected folders hold no images, so the figures are checked by name:
// the residual figure wherever the group reached its global fit, the five
// superplots wherever it succeeded, and neither where it did not get there.
// The expected values come from an independent implementation of the same
// analysis run on the same inputs.

#include "group/group_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "group/group_reports.hpp"
#include "group/group_test_support.hpp"
#include "group/replicate_reader.hpp"
#include "text/csv_reader.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::log_messages;
using testing::read_bytes;
using testing::TempDir;

struct GoldenGroup {
    std::string case_name;  // "standard" or "edge"
    fs::path expected_dir;  // .../expected/MST_MultiGroup_.../Analysis_{folder}
    std::string folder;     // the group's input folder name
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenGroup& g, std::ostream* os) { *os << g.case_name << "/" << g.folder; }

std::vector<GoldenGroup> golden_groups() {
    std::vector<GoldenGroup> groups;
    for (const char* case_name : {"standard", "edge"}) {
        const fs::path expected = testing::test_data_dir() / case_name / "expected";
        if (!fs::is_directory(expected)) continue;
        for (const auto& master : fs::directory_iterator(expected)) {
            if (!master.is_directory()) continue;
            for (const auto& group : fs::directory_iterator(master.path())) {
                const std::string name = group.path().filename().string();
                if (!group.is_directory() || !name.starts_with("Analysis_")) continue;
                if (fs::is_empty(group.path())) continue;  // the driver's concern
                groups.push_back({case_name, group.path(), name.substr(9)});
            }
        }
    }
    std::sort(groups.begin(), groups.end(), [](const GoldenGroup& a, const GoldenGroup& b) {
        return a.expected_dir < b.expected_dir;
    });
    return groups;
}

std::string ascii_name(const GoldenGroup& g) {
    std::string name = g.case_name + "_";
    for (unsigned char c : g.folder) name += std::isalnum(c) ? static_cast<char>(c) : '_';
    return name;
}

// The file names in the order the expected run processed them: from the
// statement when there is one, else from the task log, then any other file
// of the input folder that discovery would list.
std::vector<std::string> expected_file_order(const GoldenGroup& g, const fs::path& input_dir) {
    std::vector<std::string> names;
    const fs::path statement = g.expected_dir / DATA_AVAILABILITY_FILE;
    if (fs::exists(statement)) {
        bool in_list = false;
        for (const std::string& line : lines_of(read_bytes(statement))) {
            if (line == "Input Data Files:") {
                in_list = true;
            } else if (in_list) {
                if (line.empty()) break;
                names.push_back(line.substr(line.find(". ") + 2));
            }
        }
        return names;
    }
    for (const std::string& m : log_messages(g.expected_dir)) {
        for (const char* prefix : {"Processed ", "Failed "}) {
            if (m.starts_with(prefix)) {
                const std::string rest = m.substr(std::string_view(prefix).size());
                names.push_back(rest.substr(0, rest.find(": ")));
            }
        }
    }
    for (const auto& e : fs::directory_iterator(input_dir)) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(".csv") || name.find("Statistics") != std::string::npos ||
            name.find("Audit") != std::string::npos)
            continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// The superplot themes, in drawing order.
constexpr std::string_view kThemes[] = {"Red", "Green", "Blue", "Purple", "Orange"};

bool is_software_line(const std::string& line) {
    return line.starts_with("- Analysis was performed using ") ||
           line.starts_with("- Software versions should be documented in ");
}

std::string comparable_log_line(std::string m) {
    for (const char* prefix : {"Failed ", "Global Fitting Failed: "}) {
        if (m.starts_with(prefix)) {
            const auto colon = m.find(": ", std::string_view(prefix).size() - 2);
            return m.substr(0, colon + 2);
        }
    }
    return m;
}

void expect_same_lines(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected, const std::string& what) {
    EXPECT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << what << " line " << i + 1;
    }
}

// Read values and counts must agree exactly. Values that depend on where a
// fitter stopped may differ: the replicate Kd in its last digits (two
// fitters meeting the same tolerances stop at points about 1e-8 apart), and
// the merged fraction-bound statistics by the resulting error of the
// normalised points, about 1e-9 absolute on values of order one (which is
// many times 1e-8 relative for the small spreads and means near zero).
double csv_tolerance(const std::string& column, double expected, double actual) {
    const double scale = std::max(std::abs(expected), std::abs(actual));
    if (column == "Replicate_Kd_nM") return 1e-7 * scale;
    if (column == "Mean" || column == "Std" || column == "SEM") return 1e-8 * scale + 2e-9;
    return 0.0;
}

void expect_same_csv(const fs::path& actual_path, const fs::path& expected_path) {
    const std::string what = expected_path.filename().string();
    ASSERT_TRUE(fs::exists(actual_path)) << what;
    const std::string actual_bytes = read_bytes(actual_path);
    const std::string expected_bytes = read_bytes(expected_path);
    ASSERT_TRUE(actual_bytes.starts_with("\xEF\xBB\xBF")) << what;
    ASSERT_TRUE(expected_bytes.starts_with("\xEF\xBB\xBF")) << what;
    EXPECT_EQ(actual_bytes.back(), '\n') << what;
    const auto actual = parse_delimited_text(std::string_view(actual_bytes).substr(3), ',');
    const auto expected = parse_delimited_text(std::string_view(expected_bytes).substr(3), ',');
    const auto header = record_fields(expected, 0);
    EXPECT_EQ(record_fields(actual, 0), header) << what;
    ASSERT_EQ(record_count(actual), record_count(expected)) << what;
    for (std::size_t r = 1; r < record_count(expected); ++r) {
        const auto a = record_fields(actual, r);
        const auto e = record_fields(expected, r);
        ASSERT_EQ(a.size(), e.size()) << what << " row " << r;
        for (std::size_t c = 0; c < e.size(); ++c) {
            const auto av = parse_decimal(a[c]);
            const auto ev = parse_decimal(e[c]);
            const std::string where = what + " row " + std::to_string(r) + " column " + std::string(header[c]);
            const double tolerance = (av && ev) ? csv_tolerance(std::string(header[c]), *ev, *av) : 0.0;
            if (!ev || !av || std::isinf(*ev) || *av == *ev || tolerance == 0.0) {
                EXPECT_EQ(a[c], e[c]) << where;
                continue;
            }
            EXPECT_NEAR(*av, *ev, tolerance) << where << " (" << a[c] << " vs " << e[c] << ")";
        }
    }
}

class GoldenGroupTest : public ::testing::TestWithParam<GoldenGroup> {};

TEST_P(GoldenGroupTest, WritesTheExpectedTextFiles) {
    const GoldenGroup& g = GetParam();
    const fs::path source = testing::test_data_dir() / g.case_name / "input" / g.folder;
    ASSERT_TRUE(fs::is_directory(source)) << source;

    TempDir work;
    const fs::path input_dir = work.path() / g.folder;
    fs::copy(source, input_dir, fs::copy_options::recursive);
    const fs::path output_dir = work.path() / ("Analysis_" + g.folder);
    fs::create_directory(output_dir);

    std::vector<std::string> file_list;
    for (const std::string& name : expected_file_order(g, input_dir)) {
        file_list.push_back((input_dir / name).string());
    }
    const GroupRecord record = analyze_and_write_group(file_list, output_dir.string(), g.folder, GroupSettings{}, "");

    const bool expect_success = fs::exists(g.expected_dir / FINAL_REPORT_FILE);
    EXPECT_EQ(record.ok, expect_success);

    // Task log.
    std::vector<std::string> expected_log;
    for (const std::string& m : log_messages(g.expected_dir)) expected_log.push_back(comparable_log_line(m));
    std::vector<std::string> actual_log;
    for (const std::string& m : log_messages(output_dir)) actual_log.push_back(comparable_log_line(m));
    expect_same_lines(actual_log, expected_log, "task log");

    // Figures and captions. The global fit runs once a replicate was
    // processed; the fitter fails on none of the golden inputs, so every such
    // group draws its residual figure, even one that fails after it.
    const bool reaches_residual_step =
        std::ranges::any_of(expected_log, [](const std::string& m) { return m.starts_with("Processed "); });
    for (std::string_view ext : {".png", ".svg"}) {
        const std::string name = "Residual_Analysis" + std::string(ext);
        EXPECT_EQ(fs::exists(output_dir / name), reaches_residual_step) << name;
    }
    for (std::string_view theme : kThemes) {
        for (std::string_view ext : {".png", ".svg"}) {
            const std::string name = "MST_Superplot_" + std::string(theme) + std::string(ext);
            EXPECT_EQ(fs::exists(output_dir / name), expect_success) << name;
        }
        const std::string caption = "Figure_Caption_" + std::string(theme) + ".txt";
        if (!fs::exists(g.expected_dir / caption)) {
            EXPECT_FALSE(fs::exists(output_dir / caption)) << caption;
            continue;
        }
        EXPECT_TRUE(fs::exists(output_dir / caption)) << caption;
        EXPECT_EQ(read_bytes(output_dir / caption), read_bytes(g.expected_dir / caption)) << caption;
    }

    for (std::string_view name : {FINAL_REPORT_FILE, DATA_AVAILABILITY_FILE}) {
        const fs::path expected = g.expected_dir / name;
        if (!fs::exists(expected)) {
            EXPECT_FALSE(fs::exists(output_dir / name)) << name;
            continue;
        }
        ASSERT_TRUE(fs::exists(output_dir / name)) << name;
        std::vector<std::string> e = lines_of(read_bytes(expected));
        std::vector<std::string> a = lines_of(read_bytes(output_dir / name));
        std::erase_if(e, is_software_line);
        std::erase_if(a, is_software_line);
        expect_same_lines(a, e, std::string(name));
        EXPECT_EQ(read_bytes(output_dir / name).back(), '\n') << name;
    }
    for (std::string_view name : {AUDIT_TRAIL_FILE, MERGED_STATISTICS_FILE}) {
        const fs::path expected = g.expected_dir / name;
        if (!fs::exists(expected)) {
            EXPECT_FALSE(fs::exists(output_dir / name)) << name;
            continue;
        }
        expect_same_csv(output_dir / name, expected);
    }

    // The result lists the replicate Kd values in report order.
    if (record.ok) {
        std::size_t replicate_lines = 0;
        for (const std::string& m : log_messages(output_dir)) {
            if (m.starts_with("Processed ")) ++replicate_lines;
        }
        EXPECT_EQ(record.replicate_kds.size(), replicate_lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenGroupTest, ::testing::ValuesIn(golden_groups()),
                         [](const ::testing::TestParamInfo<GoldenGroup>& info) {
                             return ascii_name(info.param) + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace mst
