// Shapiro-Wilk on the residuals of the example groups, against the W and
// p-value that an independent implementation printed (4 decimals) in each
// group's final report. The residuals are rebuilt here: the per-concentration
// means from "Global_Merged_Statistics.csv", minus the 1:1 depletion model
// (target 20 nM) at the global Kd. W reacts strongly to Kd, and the report
// shows Kd with two decimals only, so Kd is recovered from the report's
// "Residual Mean" (six decimals): the mean residual grows monotonically with
// Kd, and bisection on log Kd finds the Kd that reproduces it.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/shapiro_wilk.hpp"

namespace mst {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> file_lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double fraction_bound(double x, double kd) {
    const double t = 2e-08;  // the default target concentration
    const double term = std::max((x + t + kd) * (x + t + kd) - 4.0 * x * t, 0.0);
    return (x + t + kd - std::sqrt(term)) / (2.0 * t);
}

double residual_mean(const std::vector<double>& conc, const std::vector<double>& mean, double kd) {
    double s = 0.0;
    for (std::size_t i = 0; i < conc.size(); ++i) s += mean[i] - fraction_bound(conc[i], kd);
    return s / static_cast<double>(conc.size());
}

double kd_for_residual_mean(const std::vector<double>& conc, const std::vector<double>& mean,
                            double kd_guess, double target_mean) {
    double lo = std::log(kd_guess * 0.8);
    double hi = std::log(kd_guess * 1.25);
    for (int it = 0; it < 200; ++it) {
        const double mid = (lo + hi) / 2.0;
        if (residual_mean(conc, mean, std::exp(mid)) < target_mean) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return std::exp((lo + hi) / 2.0);
}

double value_after(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    }
    throw std::runtime_error("no line " + prefix);
}

TEST(ShapiroWilkGolden, ResidualsOfExampleGroups) {
    int groups = 0;
    for (const char* case_name : {"standard", "edge"}) {
        for (const auto& master : fs::directory_iterator(fs::path(MST_TEST_DATA_DIR) / case_name / "expected")) {
            if (!master.is_directory()) continue;
            for (const auto& group : fs::directory_iterator(master.path())) {
                const fs::path report = group.path() / "Analysis_Final_Report.txt";
                if (!fs::exists(report)) continue;
                SCOPED_TRACE(group.path().filename().string());
                const auto report_lines = file_lines(report);
                const double kd_nm = value_after(report_lines, "Global Kd: ");
                const double w_printed = value_after(report_lines, "  Statistic: ");
                const double p_printed = value_after(report_lines, "  p-value: ");

                std::vector<double> conc, mean;
                const auto csv = file_lines(group.path() / "Global_Merged_Statistics.csv");
                for (std::size_t r = 1; r < csv.size(); ++r) {
                    if (csv[r].empty()) continue;
                    std::istringstream fields(csv[r]);
                    std::string c, m;
                    std::getline(fields, c, ',');
                    std::getline(fields, m, ',');
                    conc.push_back(std::stod(c));
                    mean.push_back(std::stod(m));
                }
                const double kd = kd_for_residual_mean(conc, mean, kd_nm * 1e-9,
                                                       value_after(report_lines, "Residual Mean: "));
                std::vector<double> residuals;
                for (std::size_t i = 0; i < conc.size(); ++i) {
                    residuals.push_back(mean[i] - fraction_bound(conc[i], kd));
                }
                const ShapiroResult r = shapiro_wilk(residuals);
                // Printed to 4 decimals: half a unit of the last digit, plus
                // what the six-decimal mean leaves open in Kd.
                EXPECT_NEAR(r.statistic, w_printed, 0.5e-4 + 2e-5);
                EXPECT_NEAR(r.pvalue, p_printed, 0.5e-4 + 2e-5);
                ++groups;
            }
        }
    }
    EXPECT_EQ(groups, 14);  // 3 standard groups and 11 edge groups with a report
}

}  // namespace
}  // namespace mst
