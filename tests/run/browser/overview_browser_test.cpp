// The overview page of the golden multi-group run (plus a condition whose
// folder name is markup) in a real browser, Debian's headless Chromium:
// every image loads, nothing is reported on the console or as an error, the
// folder name shows as text, and a screenshot of the page's top is left in
// the build folder (overview_screenshot.png) for people to look at.
//
// The page reports on itself when opened with "?selftest": once every image
// is decoded it appends a <pre id="selftest"> with the counts, which
// --dump-dom prints.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "plot/png_decoder.hpp"
#include "run/driver.hpp"
#include "run/run_overview.hpp"
#include "run/run_test_support.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
const std::string kHostileFolder = "MST_data_<script>alert(1)<\u2215script>_pH7";

// The text as an HTML serializer writes a text node.
std::string serialized_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

class OverviewInBrowser : public WorkingFolder {
protected:
    // Runs headless Chromium with `args` on `url`; its output and error
    // streams go to files in the working folder. Returns its exit status.
    int chromium(const std::string& args, const std::string& url, const std::string& name) {
        const fs::path profile = root_ / ("profile_" + name);
        fs::create_directories(profile);
        const std::string command =
            std::string("timeout 180 ") + kChromium +
            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking"
            " --disable-component-update --disable-sync --user-data-dir='" + profile.string() +
            "' --virtual-time-budget=5000 --enable-logging=stderr --v=0 " + args + " '" + url + "' > '" +
            (root_ / (name + ".out")).string() + "' 2> '" + (root_ / (name + ".err")).string() + "'";
        return std::system(command.c_str());
    }
};

TEST_F(OverviewInBrowser, ImagesLoadNothingFailsAndNamesShowAsText) {
    if (!fs::exists(kChromium)) {
        GTEST_SKIP() << "Debian's chromium is not installed at " << kChromium
                     << ": install it with scripts/install-deps.sh --with-browser to check the page in a browser";
    }
    copy_case_folder("standard/input", "run");
    fs::current_path("run");
    fs::create_directory(kHostileFolder);
    for (const auto& e : fs::directory_iterator("MST_data_P1_L1_pH7")) {
        fs::copy_file(e.path(), fs::path(kHostileFolder) / e.path().filename());
    }
    AnalysisSettings settings;
    settings.seed = 1;
    std::ostringstream console;
    std::streambuf* previous = std::cout.rdbuf(console.rdbuf());
    run_analysis(RunOptions{}, settings, "mst_analysis --seed 1");
    std::cout.rdbuf(previous);
    fs::path master;
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        if (e.path().filename().string().starts_with("MST_MultiGroup_Analysis_v8_")) master = e.path();
    }
    ASSERT_TRUE(fs::exists(master / RUN_OVERVIEW_FILE));
    const std::string url = "file://" + (master / RUN_OVERVIEW_FILE).string();

    ASSERT_EQ(chromium("--dump-dom", url + "?selftest", "dom"), 0) << read(root_ / "dom.err");
    const std::string dom = read(root_ / "dom.out");
    const auto report_at = dom.find("<pre id=\"selftest\">");
    ASSERT_NE(report_at, std::string::npos) << "the page's self-test did not finish:\n" << dom.substr(0, 2000);
    const std::string report = dom.substr(report_at, dom.find("</pre>", report_at) - report_at);
    EXPECT_NE(report.find("images 9\n"), std::string::npos) << report;  // 4 conditions x 2 figures + comparison
    EXPECT_NE(report.find("broken 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("errors 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("scripts 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("selftest done"), std::string::npos) << report;
    // No console message at all: the page writes none, so any is an error.
    std::istringstream log(read(root_ / "dom.err"));
    for (std::string line; std::getline(log, line);) {
        EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
    }
    // The folder name is a text node, not an element.
    EXPECT_NE(dom.find(serialized_text(kHostileFolder)), std::string::npos);
    EXPECT_EQ(dom.find("<script>alert"), std::string::npos);

    const fs::path screenshot = fs::path(MST_BUILD_DIR) / "overview_screenshot.png";
    fs::remove(screenshot);
    ASSERT_EQ(chromium("--screenshot='" + screenshot.string() + "' --window-size=1280,2000", url, "shot"), 0)
        << read(root_ / "shot.err");
    ASSERT_TRUE(fs::exists(screenshot));
    const plot::PngRowReader png(screenshot.string());
    EXPECT_EQ(png.info().width, 1280);
    EXPECT_EQ(png.info().height, 2000);
    std::cout << "screenshot of the overview page: " << screenshot.string() << "\n";
}

}  // namespace
}  // namespace mst
