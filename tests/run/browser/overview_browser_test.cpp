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
    // A screen of twelve conditions (copies of the standard example's three)
    // in the folder "run", made the working folder.
    void make_screen_of_twelve() {
        const char* sources[] = {"MST_data_P1_L1_pH7", "MST_data_P1_L1_pH8", "MST_data_P2_L1_pH7"};
        fs::create_directory("run");
        for (int c = 0; c < 12; ++c) {
            copy_case_folder(std::string("standard/input/") + sources[c % 3],
                             "run/MST_data_S" + std::to_string(10 + c) + "_pH7");
        }
        fs::current_path("run");
    }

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

namespace mst {
namespace {

// A screen of twelve conditions (copies of the standard example's three):
// choosing a flag in the list above the results table hides exactly the rows
// of the conditions without it. A probe script appended to a copy of the page
// chooses the flag as a reader would and writes what the table shows.
TEST_F(OverviewInBrowser, TheFlagFilterOfAScreenShowsOnlyTheConditionsWithThatFlag) {
    if (!fs::exists(kChromium)) GTEST_SKIP() << "Debian's chromium is not installed at " << kChromium;
    make_screen_of_twelve();
    AnalysisSettings settings;
    settings.draw_figures = false;
    std::ostringstream console;
    std::streambuf* previous = std::cout.rdbuf(console.rdbuf());
    run_analysis(RunOptions{}, settings, "mst_analysis --no-figures");
    std::cout.rdbuf(previous);
    const fs::path master = run_output_folder(fs::current_path());
    std::string page = read(master / RUN_OVERVIEW_FILE);

    // The flag offered first, and how many conditions the list says have it.
    const auto list = page.find("<select class=\"flag-filter\" data-table=\"results\">");
    ASSERT_NE(list, std::string::npos);
    const auto value_at = page.find("<option value=\"", list + 60) + 15;
    const std::string flag = page.substr(value_at, page.find('"', value_at) - value_at);
    const auto count_at = page.find('(', value_at) + 1;
    const int with_flag = std::stoi(page.substr(count_at, page.find(')', count_at) - count_at));
    page.replace(page.rfind("</body>"), 7,
                 "<script>document.addEventListener(\"DOMContentLoaded\", function () {"
                 "var s = document.querySelector(\"select.flag-filter\"); s.value = \"" + flag + "\";"
                 "s.dispatchEvent(new Event(\"change\"));"
                 "var rows = document.querySelector(\"table.results\").tBodies[0].rows, shown = [];"
                 "for (var i = 0; i < rows.length; ++i) if (!rows[i].hidden) shown.push(rows[i].querySelector(\".flags\").textContent);"
                 "var p = document.createElement(\"pre\"); p.id = \"probe\";"
                 "p.textContent = \"rows \" + rows.length + \" shown \" + shown.length + \" \" + shown.join(\"|\");"
                 "document.body.appendChild(p); });</script></body>");
    touch(master / "probe.html", page);
    ASSERT_EQ(chromium("--dump-dom", "file://" + (master / "probe.html").string(), "probe"), 0) << read(root_ / "probe.err");
    const std::string dom = read(root_ / "probe.out");
    const auto probe = dom.find("<pre id=\"probe\">");
    ASSERT_NE(probe, std::string::npos) << dom.substr(0, 2000);
    const std::string report = dom.substr(probe, dom.find("</pre>", probe) - probe);
    EXPECT_NE(report.find("rows 12 shown " + std::to_string(with_flag) + " "), std::string::npos) << report;
    EXPECT_GT(with_flag, 0);
    EXPECT_LT(with_flag, 12) << "the fixture should have conditions without the flag";
    // Every row shown has the flag.
    std::istringstream shown(report.substr(report.find(' ', report.find("shown ") + 6) + 1));
    for (std::string flags; std::getline(shown, flags, '|');) EXPECT_NE(flags.find(flag), std::string::npos) << flags;
}

// The same screen with figures: the condition sections' images wait in
// data-src, so that opening a page of hundreds of conditions loads none of
// them; they load when a reader comes near them (and all of them for the
// self-test and for printing).
TEST_F(OverviewInBrowser, AScreensImagesLoadOnlyNearTheView) {
    if (!fs::exists(kChromium)) GTEST_SKIP() << "Debian's chromium is not installed at " << kChromium;
    make_screen_of_twelve();
    AnalysisSettings settings;
    settings.color_themes = {settings.color_themes.front()};
    settings.seed = 1;
    std::ostringstream console;
    std::streambuf* previous = std::cout.rdbuf(console.rdbuf());
    run_analysis(RunOptions{}, settings, "mst_analysis");
    std::cout.rdbuf(previous);
    const fs::path master = run_output_folder(fs::current_path());
    std::string page = read(master / RUN_OVERVIEW_FILE);
    std::size_t deferred = 0;
    for (auto at = page.find("<img data-src=\"overview_images/group_"); at != std::string::npos;
         at = page.find("<img data-src=\"overview_images/group_", at + 1))
        ++deferred;
    EXPECT_EQ(deferred, 24u);  // 12 superplots and 12 residual figures
    EXPECT_EQ(page.find("<img src=\"overview_images/group_"), std::string::npos);

    const std::string url = "file://" + (master / RUN_OVERVIEW_FILE).string();
    ASSERT_EQ(chromium("--dump-dom", url + "?selftest", "dom"), 0) << read(root_ / "dom.err");
    const std::string dom = read(root_ / "dom.out");
    const auto report_at = dom.find("<pre id=\"selftest\">");
    ASSERT_NE(report_at, std::string::npos) << dom.substr(0, 2000);
    const std::string report = dom.substr(report_at, dom.find("</pre>", report_at) - report_at);
    EXPECT_NE(report.find("images 25\n"), std::string::npos) << report;  // and the comparison figure
    EXPECT_NE(report.find("broken 0\n"), std::string::npos) << report;

    // Opened as a reader opens it: the last section's images still wait;
    // scrolled to, they load.
    page.replace(page.rfind("</body>"), 7,
                 "<script>window.addEventListener(\"load\", function () {"
                 "var last = document.querySelectorAll(\"section.group\"); last = last[last.length - 1];"
                 "var before = last.querySelectorAll(\"img[data-src]\").length;"
                 "last.scrollIntoView();"
                 "setTimeout(function () {"
                 "var p = document.createElement(\"pre\"); p.id = \"probe\";"
                 "p.textContent = \"before \" + before + \" after \" + last.querySelectorAll(\"img[data-src]\").length;"
                 "document.body.appendChild(p); }, 500); });</script></body>");
    touch(master / "probe.html", page);
    ASSERT_EQ(chromium("--dump-dom", "file://" + (master / "probe.html").string(), "probe"), 0) << read(root_ / "probe.err");
    const std::string probed = read(root_ / "probe.out");
    const auto probe = probed.find("<pre id=\"probe\">");
    ASSERT_NE(probe, std::string::npos) << probed.substr(0, 2000);
    EXPECT_NE(probed.find("before 2 after 0", probe), std::string::npos)
        << probed.substr(probe, probed.find("</pre>", probe) - probe);
}

}  // namespace
}  // namespace mst
