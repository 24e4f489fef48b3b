// The overview page of whole runs: it names every failure and every flag of
// a run with failures (checked against the run's own summary tables), its
// links and images still resolve once the results folder is moved, texts
// from names are escaped, and --no-overview leaves no trace of it.

#include "run/run_overview.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "compare/comparison_figure.hpp"
#include "plot/png_decoder.hpp"
#include "run/driver.hpp"
#include "run_test_support.hpp"
#include "text/csv_reader.hpp"
#include "text/html_text.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

using Row = std::vector<std::string>;

// A hostile folder name: markup that would run if it were not escaped ("/"
// cannot be part of a name, so the end tag's slash is U+2215) and the
// characters that break links when not encoded.
const std::string kHostileFolder = "MST_data_<script>alert(1)<\u2215script>&#?%'\"_pH7";

std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Every value of a src or href attribute on the page.
std::vector<std::string> link_targets(const std::string& html) {
    static const std::regex attribute(R"re(\s(?:src|href)="([^"]*)")re");
    std::vector<std::string> targets;
    for (std::sregex_iterator it(html.begin(), html.end(), attribute), end; it != end; ++it) targets.push_back((*it)[1]);
    return targets;
}

class Overview : public WorkingFolder {
protected:
    static std::set<std::string> entries_of(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path run(const AnalysisSettings& settings, const RunOptions& options = RunOptions{}) {
        {
            const CoutCapture console;
            run_analysis(options, settings, "mst_analysis");
        }
        const fs::path folder = run_output_folder(fs::current_path());
        if (folder.empty()) ADD_FAILURE() << "no output folder";
        return folder;
    }

    static std::vector<Row> table(const fs::path& path, std::vector<std::string>* header) {
        const std::string bytes = read(path);
        const DelimitedTable t = parse_delimited_text(std::string_view(bytes).substr(3), ',');
        header->clear();
        for (std::string_view f : record_fields(t, 0)) header->emplace_back(f);  // record 0 is the header
        std::vector<Row> rows;
        for (std::size_t r = 1; r < record_count(t); ++r) {
            Row row;
            for (std::string_view f : record_fields(t, r)) row.emplace_back(f);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    static std::size_t column(const std::vector<std::string>& header, const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    }

    // The page's section of group `index` (from 1).
    static std::string group_section(const std::string& html, std::size_t index) {
        const std::string start = "<section class=\"group\" id=\"group-" + std::to_string(index) + "\">";
        const auto at = html.find(start);
        if (at == std::string::npos) return "";
        const auto next = html.find("<section class=\"group\"", at + start.size());
        return html.substr(at, (next == std::string::npos ? html.find("<footer>") : next) - at);
    }
};

TEST_F(Overview, ListsEveryFailureAndFlagOfARunWithFailures) {
    copy_case_folder("edge/input", "run");
    fs::current_path("run");
    AnalysisSettings settings;
    settings.draw_figures = false;  // the flags and failures do not depend on figures
    const fs::path master = run(settings);
    const std::string html = read(master / RUN_OVERVIEW_FILE);
    ASSERT_FALSE(html.empty());

    std::vector<std::string> sh, rh;
    const std::vector<Row> summary = table(master / "Run_Summary.csv", &sh);
    const std::vector<Row> replicates = table(master / "Run_Replicates.csv", &rh);
    ASSERT_GE(summary.size(), 10u);
    const auto legend_at = html.find("id=\"flags\"");
    ASSERT_NE(legend_at, std::string::npos);
    const std::string legend = html.substr(legend_at, html.find("</section>", legend_at) - legend_at);
    std::size_t failed_groups = 0, flagged_groups = 0, failed_files = 0;
    for (std::size_t g = 0; g < summary.size(); ++g) {
        const std::string folder = summary[g][column(sh, "folder")];
        SCOPED_TRACE(folder);
        const std::string section = group_section(html, g + 1);
        ASSERT_NE(section.find(html_escaped(folder)), std::string::npos) << "the group's section names its folder";
        if (summary[g][column(sh, "status")] == "failed") {
            ++failed_groups;
            const std::string failure = html_escaped(summary[g][column(sh, "failure")]);
            EXPECT_NE(section.find(failure), std::string::npos) << "the section shows the failure";
            const auto failures = html.substr(html.find("id=\"failures\""), html.find("id=\"results\"") - html.find("id=\"failures\""));
            EXPECT_NE(failures.find(html_escaped(folder) + "</a>: " + failure), std::string::npos) << "listed under Failures";
        }
        // The interval to quote: the replicate interval from 3 replicates on, the profile interval otherwise.
        const auto results_at = html.find("id=\"results\"");
        const auto row_at = html.find("<a href=\"#group-" + std::to_string(g + 1) + "\">", results_at);
        ASSERT_NE(row_at, std::string::npos);
        const std::string row = html.substr(row_at, html.find("</tr>", row_at) - row_at);
        const std::string replicate_count = summary[g][column(sh, "replicate_count")];
        const std::string source = summary[g][column(sh, "profile_ci95_source")];
        if (std::stoi(replicate_count) >= 3) {
            EXPECT_NE(row.find("ci-source\">replicate<"), std::string::npos);
        } else if (!source.empty()) {
            EXPECT_NE(row.find("ci-source\">profile"), std::string::npos);
        } else {
            EXPECT_EQ(row.find("ci-source"), std::string::npos);
        }
        std::istringstream flags(summary[g][column(sh, "flags")]);
        for (std::string code; std::getline(flags, code, ';');) {
            ++flagged_groups;
            EXPECT_NE(section.find(">" + code + "</span>"), std::string::npos) << code << " badge in the section";
            // The legend of the flags raised names this group under the flag.
            const auto entry = legend.find(">" + code + "</span>");
            ASSERT_NE(entry, std::string::npos) << code << " in the legend";
            const std::string line = legend.substr(entry, legend.find("</dt>", entry) - entry);
            EXPECT_NE(line.find("<a href=\"#group-" + std::to_string(g + 1) + "\">"), std::string::npos) << code;
        }
        for (const Row& r : replicates) {
            if (r[column(rh, "folder")] != folder) continue;
            // The table gives the path below the working folder; the page names the file.
            const std::string path = r[column(rh, "file")];
            EXPECT_EQ(fs::path(path).parent_path().string(), folder);
            const std::string file = html_escaped(fs::path(path).filename().string());
            EXPECT_NE(section.find(file), std::string::npos) << file;
            if (r[column(rh, "status")] == "failed") {
                ++failed_files;
                const std::string reason = html_escaped(r[column(rh, "failure")]);
                EXPECT_NE(section.find(reason), std::string::npos) << file << ": " << reason;
            }
            std::istringstream replicate_flags(r[column(rh, "flags")]);
            for (std::string code; std::getline(replicate_flags, code, ';');) {
                EXPECT_NE(section.find(">" + code + "</span>"), std::string::npos) << file << " " << code;
            }
        }
    }
    // The edge case has all three kinds, so the checks above did run.
    EXPECT_GE(failed_groups, 3u);
    EXPECT_GE(flagged_groups, 5u);
    EXPECT_GE(failed_files, 5u);
    // Failed input files are listed at the top with their reasons, too.
    const nlohmann::json manifest = nlohmann::json::parse(read(master / "Run_Manifest.json"));
    for (const auto& input : manifest["inputs"]) {
        if (input["status"] != "failed") continue;
        EXPECT_NE(html.find(html_escaped(input["path"].get<std::string>())), std::string::npos) << input["path"];
    }
    // Without figures: no image, no screen copies, and the page says why.
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("--no-figures"), std::string::npos);
    EXPECT_FALSE(fs::exists(master / OVERVIEW_IMAGES_FOLDER));
}

TEST_F(Overview, EveryLinkStillResolvesInsideTheMovedFolderAndNamesAreEscaped) {
    copy_case_folder("standard/input", "run");
    fs::current_path("run");
    fs::create_directory(kHostileFolder);
    for (const auto& e : fs::directory_iterator("MST_data_P1_L1_pH7")) {
        fs::copy_file(e.path(), fs::path(kHostileFolder) / e.path().filename());
    }
    AnalysisSettings settings;
    settings.seed = 7;
    const fs::path master = run(settings);
    ASSERT_TRUE(fs::exists(master / RUN_OVERVIEW_FILE));

    // Zip-and-send: the folder alone, somewhere else.
    const fs::path moved = root_ / "elsewhere" / "copy of results";
    fs::create_directories(moved.parent_path());
    fs::rename(master, moved);
    const std::string html = read(moved / RUN_OVERVIEW_FILE);

    std::size_t files = 0, images = 0;
    for (const std::string& target : link_targets(html)) {
        if (target.starts_with("#")) {
            EXPECT_NE(html.find("id=\"" + target.substr(1) + "\""), std::string::npos) << target;
            continue;
        }
        ++files;
        EXPECT_EQ(target.find(':'), std::string::npos) << "no scheme, no absolute link: " << target;
        EXPECT_FALSE(target.starts_with("/")) << target;
        const fs::path file = (moved / percent_decoded(target)).lexically_normal();
        const fs::path inside = file.lexically_relative(moved);
        EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << target << " leaves the folder";
        EXPECT_TRUE(fs::is_regular_file(file)) << target << " does not resolve";
        if (target.starts_with(std::string(OVERVIEW_IMAGES_FOLDER) + "/")) {
            ++images;
            const plot::PngRowReader png(file.string());
            EXPECT_LE(png.info().width, OVERVIEW_IMAGE_WIDTH) << target;
            EXPECT_GE(png.info().width, OVERVIEW_IMAGE_WIDTH * 3 / 4) << target;
        }
    }
    EXPECT_GE(files, 60u);
    EXPECT_EQ(images, 9u);  // 4 superplots, 4 residual figures, 1 comparison

    // The hostile name is text, wherever it appears; the page's one script is its own.
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(html.find(html_escaped(kHostileFolder)), std::string::npos);
    EXPECT_NE(html.find(url_path("Analysis_" + kHostileFolder)), std::string::npos);
    std::size_t scripts = 0;
    for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 1u);
    EXPECT_EQ(html.find("http:"), std::string::npos);
    EXPECT_EQ(html.find("https:"), std::string::npos);

    // The manifest lists the page and its screen copies.
    const nlohmann::json manifest = nlohmann::json::parse(read(moved / "Run_Manifest.json"));
    std::set<std::string> listed;
    for (const auto& out : manifest["outputs"]) listed.insert(out["path"].get<std::string>());
    EXPECT_TRUE(listed.count(std::string(RUN_OVERVIEW_FILE)));
    EXPECT_TRUE(listed.count(std::string(OVERVIEW_IMAGES_FOLDER) + "/comparison.png"));
    // The copies set aside while the run went on are all used and their folder is gone.
    EXPECT_FALSE(fs::exists(moved / SCREEN_COPY_SPILL_FOLDER));
    for (const std::string& path : listed) EXPECT_FALSE(path.starts_with(".")) << path;
}

// The pairwise rows of the page's comparison, each as its text.
std::vector<std::string> pair_rows(const std::string& html) {
    const auto at = html.find("<tbody>", html.find("<h3>Pairwise tests</h3>"));
    const std::string part = html.substr(at, html.find("</tbody>", at) - at);
    std::vector<std::string> rows;
    static const std::regex row("<tr[^>]*>(.*?)</tr>");
    for (std::sregex_iterator it(part.begin(), part.end(), row), end; it != end; ++it) rows.push_back((*it)[1]);
    return rows;
}

TEST_F(Overview, TestsOfKdValuesFlaggedAsMeaninglessOrWithoutVarianceAreMarkedNotMeaningful) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "MST_data_P1_L1_pH7");
    copy_case_folder("standard/input/MST_data_P1_L1_pH8", "MST_data_P1_L1_pH8");
    copy_case_folder("edge/input/MST_data_E05_Identical_pH7", "MST_data_E05_Identical_pH7");
    // A flat signal with noise: nothing binds.
    for (int r = 0; r < 3; ++r) {
        std::string text = "Ligand Concentration [M];Fnorm [\u2030]\n";
        double c = 1e-5;
        for (int i = 0; i < 16; ++i, c /= 2) {
            text += fmt::format("{:.6g};{:.4f}\n", c, 900 + 1.5 * std::sin(i * 1.7 + r * 2.3));
        }
        touch(fmt::format("MST_data_Noise_pH7/rep_{}.csv", r + 1), text);
    }
    AnalysisSettings settings;
    settings.draw_figures = false;
    const fs::path master = run(settings);
    const std::string html = read(master / "Run_Overview.html");

    const std::string noise = "MST_data_Noise_pH7: Kd flagged NO_SIGNAL, BOUND_HIT";
    const std::string identical = "MST_data_E05_Identical_pH7: identical replicate pKd values (zero variance)";
    const auto anova = html.find("<h3>One-way ANOVA</h3>");
    const std::string anova_line = html.substr(anova, html.find("</p>", anova) - anova);
    EXPECT_NE(anova_line.find("not meaningful: " + identical + "; " + noise), std::string::npos) << anova_line;

    const auto rows = pair_rows(html);
    ASSERT_EQ(rows.size(), 6u);
    std::size_t marked = 0;
    for (const std::string& row : rows) {
        const bool involves = row.find("MST_data_Noise_pH7") != std::string::npos ||
                              row.find("MST_data_E05_Identical_pH7") != std::string::npos;
        const bool says = row.find("not meaningful") != std::string::npos;
        EXPECT_EQ(says, involves) << row;
        marked += says ? 1 : 0;
        if (row.find("MST_data_Noise_pH7") != std::string::npos) {
            EXPECT_NE(row.find(noise), std::string::npos) << row;
        }
    }
    EXPECT_EQ(marked, 5u);
    // The reports keep every test as they print it.
    EXPECT_EQ(read(master / "Statistical_Comparison_Report.txt").find("not meaningful"), std::string::npos);
}

// A multi-group record of `k` conditions, each without files (so each is
// flagged) and each compared with three replicate Kd values a third of a
// pKd unit from the last; the comparison computed from them.
RunRecord screen_record(std::size_t k) {
    RunRecord run;
    run.mode = RunMode::multi_group;
    run.output_dir = fs::current_path();
    for (std::size_t g = 0; g < k; ++g) {
        const std::string name = fmt::format("MST_data_S{:03}_pH7", g + 1);
        run.groups.push_back(group_without_files(name, true, run.settings));
        const double kd = std::pow(10.0, -6.0 - 0.3 * static_cast<double>(g));
        run.compared.emplace_back(name, std::vector<double>{0.8 * kd, kd, 1.3 * kd});
    }
    record_comparison(run);
    return run;
}

TEST_F(Overview, BeyondTenConditionsThePageListsTheSmallestPFirstAndPointsToTheTableOfEveryPair) {
    struct Case {
        std::size_t conditions;
        std::size_t rows;
        bool screen;
    };
    for (const Case c : {Case{2, 1, false}, Case{10, 45, false}, Case{11, 55, true}, Case{15, 100, true}}) {
        SCOPED_TRACE(c.conditions);
        const RunRecord run = screen_record(c.conditions);
        const std::string html = run_overview_html(run, OverviewImages{});
        const ComparisonLayout& layout = run.comparison->layout;
        const std::vector<PairTest> tests = pair_tests(layout);
        const auto rows = pair_rows(html);
        ASSERT_EQ(rows.size(), c.rows);
        const double alpha = 0.05 / static_cast<double>(tests.size());
        std::vector<double> p_shown;
        for (const std::string& row : rows) {
            // Each row is one pair's test, found by its two names.
            const auto test = std::find_if(tests.begin(), tests.end(), [&](const PairTest& t) {
                return row.starts_with("<td>" + layout.group_names[t.i] + "</td><td>" + layout.group_names[t.j] + "</td>");
            });
            ASSERT_NE(test, tests.end()) << row;
            p_shown.push_back(test->p_value);
            EXPECT_EQ(row.find("significant") != std::string::npos, test->p_value < alpha) << row;
        }
        std::vector<double> in_pair_order;
        for (std::size_t t = 0; t < rows.size(); ++t) in_pair_order.push_back(tests[t].p_value);
        const auto sentence = html.find("<p class=\"pairs-shown\">");
        const auto filter = html.find("<select class=\"flag-filter\" data-table=\"results\">");
        if (!c.screen) {
            EXPECT_EQ(p_shown, in_pair_order);
            EXPECT_EQ(sentence, std::string::npos);
            EXPECT_EQ(filter, std::string::npos);
            continue;
        }
        // The smallest p first (the Bonferroni-significant pairs lead), the first 100 at most.
        EXPECT_TRUE(std::is_sorted(p_shown.begin(), p_shown.end()));
        std::vector<double> every;
        for (const PairTest& t : tests) every.push_back(t.p_value);
        std::sort(every.begin(), every.end());
        EXPECT_EQ(p_shown.back(), every[rows.size() - 1]);
        ASSERT_NE(sentence, std::string::npos);
        EXPECT_NE(html.find(fmt::format("= 0.05 / {} = {:.2g})", every.size(), alpha)), std::string::npos);
        const auto significant = std::count_if(every.begin(), every.end(), [&](double p) { return p < alpha; });
        EXPECT_NE(html.find(fmt::format("{} of the {} pairs are significant", significant, every.size()), sentence),
                  std::string::npos);
        EXPECT_NE(html.find("every pair is in Run_Pairwise.csv", sentence), std::string::npos);
        // The results table can be narrowed to each flag raised, with its count.
        ASSERT_NE(filter, std::string::npos);
        EXPECT_NE(html.find(fmt::format("<option value=\"NO_REPLICATE_CI\">flagged NO_REPLICATE_CI ({})</option>",
                                        c.conditions),
                            filter),
                  std::string::npos);
        EXPECT_LT(filter, html.find("<table class=\"results sortable\">"));
    }
}

TEST_F(Overview, NoOverviewWritesNoPageAndNoScreenCopies) {
    copy_case_folder("standard/input", "run");
    fs::current_path("run");
    AnalysisSettings settings;
    settings.write_overview = false;
    const fs::path master = run(settings);
    ASSERT_TRUE(fs::exists(master / "MultiGroup_Comparison_PrismStyle.png")) << "figures were drawn";
    EXPECT_FALSE(fs::exists(master / RUN_OVERVIEW_FILE));
    EXPECT_FALSE(fs::exists(master / OVERVIEW_IMAGES_FOLDER));
    const nlohmann::json manifest = nlohmann::json::parse(read(master / "Run_Manifest.json"));
    for (const auto& out : manifest["outputs"]) {
        const std::string path = out["path"];
        EXPECT_FALSE(path.starts_with("Run_Overview") || path.starts_with(std::string(OVERVIEW_IMAGES_FOLDER))) << path;
    }
}

TEST_F(Overview, SingleGroupRunGetsAPageWithoutComparison) {
    copy_case_folder("standard/input/MST_data_P1_L1_pH7", "data");
    RunOptions options;
    options.single_group_mode = true;
    options.input_dir = "data";
    AnalysisSettings settings;
    settings.draw_figures = false;
    const fs::path out = run(settings, options);
    const std::string html = read(out / RUN_OVERVIEW_FILE);
    EXPECT_NE(html.find("single-group"), std::string::npos);
    EXPECT_EQ(html.find("id=\"comparison\""), std::string::npos);
    EXPECT_NE(html.find("Replicate_1.csv"), std::string::npos);
    // The group's files lie in the run's folder itself.
    EXPECT_NE(html.find("href=\"Analysis_Final_Report.txt\""), std::string::npos);
}

// Links planted in the results folder while the run went on, at the images
// folder's name and at the folder where the screen copies wait: nothing is
// written through them, nothing outside changes, the page shows the print
// copy and the task log is told.
TEST_F(Overview, ScreenCopiesAreNeverWrittenOrTakenThroughALinkPlantedInTheResultsFolder) {
    const std::string figure = std::string(COMPARISON_FIGURE_BASE_NAME) + ".png";
    struct Case {
        const char* name;
        bool images_link;  // overview_images/ is a link to outside/
        bool spill_link;   // .overview_copies/ is a link to outside/ (the copy set aside is read through it)
    } cases[] = {{"images folder", true, false}, {"set-aside folder", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = root_ / c.name;
        const fs::path outside = base / "outside";
        fs::create_directories(outside);
        touch(outside / "comparison.png", "precious\n");
        touch(outside / ("run__" + figure), "not a copy of ours\n");
        RunRecord run;
        run.working_folder = base;
        run.output_dir = base / "results";
        touch(run.output_dir / figure, "a print copy");
        if (c.images_link) fs::create_directory_symlink(outside, run.output_dir / OVERVIEW_IMAGES_FOLDER);
        if (c.spill_link) fs::create_directory_symlink(outside, run.output_dir / SCREEN_COPY_SPILL_FOLDER);
        ScreenCopy copy;
        copy.size = {600, 500};
        if (c.spill_link) {
            copy.file = (run.output_dir / SCREEN_COPY_SPILL_FOLDER / ("run__" + figure)).string();
        } else {
            copy.png = "made while drawn";
        }
        run.comparison_copies[figure] = copy;

        const OverviewImages images = make_overview_images(run);
        EXPECT_EQ(read(outside / "comparison.png"), "precious\n");
        EXPECT_EQ(read(outside / ("run__" + figure)), "not a copy of ours\n");
        EXPECT_EQ(entries_of(outside), (std::set<std::string>{"comparison.png", "run__" + figure}));
        ASSERT_TRUE(images.comparison);
        if (c.images_link) {
            EXPECT_EQ(images.comparison->screen_copy, figure) << "the print copy is shown";
            ASSERT_EQ(images.refused.size(), 1u);
            EXPECT_NE(images.refused[0].find("overview_images/ in the results folder is a link the run did not "
                                             "make: nothing was written through it"),
                      std::string::npos)
                << images.refused[0];
        } else {
            EXPECT_TRUE(images.refused.empty());
        }
    }
}

TEST_F(Overview, ARunEndedByAFailureSaysSoAndOnlyAFirstFailureIsThrown) {
    RunRecord run;
    run.mode = RunMode::multi_group;
    run.status = RunStatus::failed;
    run.failure = "cannot write 'a<b>.csv': No space left on device";
    run.working_folder = root_;
    run.output_dir = root_ / "results";
    fs::create_directory(run.output_dir);
    run.groups = {group_without_files("MST_data_A_pH7", true, run.settings)};
    const std::string html = run_overview_html(run, make_overview_images(run));
    EXPECT_NE(html.find("The run ended early</strong>: " + html_escaped(run.failure)), std::string::npos);
    EXPECT_NE(html.find("no replicate files found"), std::string::npos);

    // A page that cannot be written: silent after a failure, thrown otherwise.
    run.output_dir = root_ / "missing" / "results";
    EXPECT_NO_THROW(write_run_overview(run));
    run.failure.clear();
    run.status = RunStatus::completed;
    EXPECT_THROW(write_run_overview(run), std::runtime_error);
    run.settings.write_overview = false;
    EXPECT_NO_THROW(write_run_overview(run));
}

}  // namespace
}  // namespace mst

namespace mst {
namespace {

// Under the Hill model the page's own words say EC50 and pEC50 wherever they
// would say Kd and pKd, and a condition named with "Kd" keeps its name.
TEST_F(Overview, UnderTheHillModelThePageSaysEc50AndKeepsNamesAsTheyAre) {
    copy_case_folder("standard/input", "run");
    fs::rename("run/MST_data_P2_L1_pH7", "run/MST_data_Kd9_pH7");
    fs::current_path("run");
    AnalysisSettings settings;
    settings.draw_figures = false;
    settings.model = SignalModel::hill;
    const std::string html = read(run(settings) / RUN_OVERVIEW_FILE);
    EXPECT_NE(html.find("compared below on the pEC50 scale"), std::string::npos);
    EXPECT_NE(html.find("On the pEC50 scale (pEC50 = \u2212log<sub>10</sub> EC<sub>50</sub>)"), std::string::npos);
    EXPECT_NE(html.find("Global EC<sub>50</sub>"), std::string::npos);
    EXPECT_NE(html.find("Hill n <b>"), std::string::npos);
    EXPECT_EQ(html.find("K<sub>d</sub>"), std::string::npos);
    // The explanations of the flags raised (in the list below the table and
    // on pointing at a badge) speak of the EC50 too.
    EXPECT_NE(html.find("<dd>Raised when |F_bound"), std::string::npos);
    EXPECT_NE(html.find("trust this EC50 less."), std::string::npos);
    EXPECT_EQ(html.find("trust this Kd less"), std::string::npos);
    // Option values quoted in a flag's condition show as code in the list and
    // as plain words in a badge's tooltip, never with their quote marks.
    EXPECT_NE(html.find("<dd>Raised when under <code>hill</code>: the replicate interval of the Hill slope"),
              std::string::npos);
    EXPECT_NE(html.find("HILL_SLOPE_NOT_ONE (condition): raised when under hill: "), std::string::npos);
    EXPECT_EQ(html.find("`hill`"), std::string::npos);
    EXPECT_NE(html.find("MST_data_Kd9_pH7"), std::string::npos);
    EXPECT_EQ(html.find("MST_data_EC509_pH7"), std::string::npos);
}

}  // namespace
}  // namespace mst
