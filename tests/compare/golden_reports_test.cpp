// Golden comparison: the pairwise and ANOVA reports and the master log lines
// rebuilt from the replicate Kd values that the expected group outputs of
// the two example cases carry, compared byte for byte with the expected
// master outputs (an independent implementation wrote them).
//
// Group order: the ">>> Processing Folder" lines of the expected master log,
// keeping the folders that have a final report. Replicate order: the
// "INDIVIDUAL REPLICATE RESULTS" lines of that report. Kd values: the full-
// precision Replicate_Kd_nM column of the group's audit trail (the report
// shows only one decimal, too few for the p-values).

#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compare/anova_report.hpp"
#include "compare/comparison_plot.hpp"
#include "compare/group_results.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

using testing::lines_of;
using testing::read_existing;
using testing::TempDir;

// One CSV record with double-quote quoting ("" inside quotes is a quote).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// File name -> Replicate_Kd_nM from an audit trail.
std::map<std::string, double> audit_kds_nm(const fs::path& audit_csv) {
    std::string text = read_existing(audit_csv);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    const auto lines = lines_of(text);
    const auto header = csv_fields(lines.at(0));
    std::size_t file_col = header.size();
    std::size_t kd_col = header.size();
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == "File") file_col = c;
        if (header[c] == "Replicate_Kd_nM") kd_col = c;
    }
    if (file_col == header.size() || kd_col == header.size()) throw std::runtime_error("bad audit header");
    std::map<std::string, double> kds;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        if (lines[r].empty()) continue;
        const auto fields = csv_fields(lines[r]);
        kds.emplace(fields.at(file_col), std::stod(fields.at(kd_col)));
    }
    return kds;
}

// Replicate file names in the order of the final report.
std::vector<std::string> report_file_order(const fs::path& final_report) {
    const auto lines = lines_of(read_existing(final_report));
    std::vector<std::string> names;
    bool in_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "INDIVIDUAL REPLICATE RESULTS") {
            in_section = true;
            ++i;  // rule line
            continue;
        }
        if (!in_section) continue;
        if (lines[i].empty()) break;
        const auto colon = lines[i].rfind(": ");
        names.push_back(lines[i].substr(0, colon));
    }
    return names;
}

fs::path master_folder(const std::string& case_name) {
    const fs::path expected = testing::test_data_dir() / case_name / "expected";
    for (const auto& entry : fs::directory_iterator(expected)) {
        if (entry.is_directory() && entry.path().filename().string().rfind("MST_MultiGroup_Analysis_v8_", 0) == 0) {
            return entry.path();
        }
    }
    throw std::runtime_error("no master folder in " + expected.string());
}

GroupResults group_results_from_expected(const fs::path& master) {
    GroupResults results;
    const std::string marker = ">>> Processing Folder: ";
    for (const auto& line : lines_of(read_existing(master / "Execution_Task_Log.txt"))) {
        const auto pos = line.find(marker);
        if (pos == std::string::npos) continue;
        const std::string folder = line.substr(pos + marker.size());
        const fs::path group_dir = master / ("Analysis_" + folder);
        if (!fs::exists(group_dir / "Analysis_Final_Report.txt")) continue;
        const auto kds_nm = audit_kds_nm(group_dir / "DATA_SELECTION_AUDIT_TRAIL.csv");
        std::vector<double> kds;
        for (const auto& fname : report_file_order(group_dir / "Analysis_Final_Report.txt")) {
            kds.push_back(kds_nm.at(fname) / 1e9);
        }
        store_group_result(results, folder, kds);
    }
    return results;
}

std::vector<std::string> masked_log_lines(const fs::path& log, const std::vector<std::string>& prefixes) {
    static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
    std::vector<std::string> kept;
    for (const auto& line : lines_of(read_existing(log))) {
        const std::string text = std::regex_replace(line, stamp, "[HH:MM:SS] ");
        for (const auto& prefix : prefixes) {
            if (text.rfind("[HH:MM:SS] " + prefix, 0) == 0) kept.push_back(text);
        }
    }
    return kept;
}

class GoldenReports : public ::testing::TestWithParam<std::string> {
protected:
    TempDir tmp_;
    const fs::path& out_ = tmp_.path();
};

TEST_P(GoldenReports, ReportsAndLogMatchExpectedBytes) {
    const fs::path master = master_folder(GetParam());
    const GroupResults groups = group_results_from_expected(master);
    ASSERT_GE(groups.size(), 2u);

    FigureSink in_place;
    plot_prism_style_comparison(groups, out_.string(), ComparisonOptions{}, in_place);
    const auto anova = perform_anova_analysis(groups, out_.string());
    ASSERT_TRUE(anova.has_value());

    for (const char* report : {COMPARISON_REPORT_NAME, ANOVA_REPORT_NAME}) {
        SCOPED_TRACE(report);
        EXPECT_EQ(read_existing(out_ / report), read_existing(master / report));
    }
    const std::vector<std::string> prefixes{">>> Multi-group comparison", ">>> ANOVA Analysis Complete"};
    EXPECT_EQ(masked_log_lines(out_ / "Execution_Task_Log.txt", prefixes),
              masked_log_lines(master / "Execution_Task_Log.txt", prefixes));
    EXPECT_EQ(masked_log_lines(out_ / "Execution_Task_Log.txt", prefixes).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenReports, ::testing::Values("standard", "edge"));

}  // namespace
}  // namespace mst
