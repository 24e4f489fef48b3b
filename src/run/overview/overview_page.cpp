// The overview page put together: head (with its style sheet and script,
// page.css and page.js, built in), header, sections and footer; and its
// writing, screen copies first.
#include "run/run_overview.hpp"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "run/build_info.hpp"
#include "run/overview/page_css.hpp"
#include "run/overview/page_js.hpp"
#include "run/overview/sections.hpp"
#include "text/text_file.hpp"

namespace fs = std::filesystem;

namespace mst {

using namespace overview;

std::string run_overview_html(const RunRecord& run, const OverviewImages& images) {
    // The run folder is made absolute because links are worked out against it. With more than
    // FULL_PAGE_CONDITIONS groups the page becomes a screen's page, whose images are deferred and
    // whose captions are left to their files.
    const Page page{fs::absolute(run.output_dir), run.settings, run.groups.size() > FULL_PAGE_CONDITIONS};
    const std::vector<GroupView> views = group_views(run.groups);
    const bool multi = run.mode == RunMode::multi_group;
    const std::string working_name = run.working_folder.filename().string();
    const std::string started = local_time_text(run.started).substr(0, 16);

    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += fmt::format("<meta name=\"generator\" content=\"mst_analysis {}\">\n", esc(program_version()));
    html += fmt::format("<title>MST run overview \u2014 {} \u2014 {}</title>\n", esc(working_name), esc(started));
    // Style and script go in unescaped: a browser does not decode entities inside these two
    // elements, so escaping would break them.
    html += "<style>\n" + std::string(embedded::kPageCss) + "</style>\n";
    html += "<script>\n" + std::string(embedded::kPageJs) + "</script>\n";
    // A screen's page lays out only the condition sections in view (page.css).
    html += page.screen ? "</head>\n<body class=\"screen\">\n<main>\n<header>\n" : "</head>\n<body>\n<main>\n<header>\n";
    html += "<h1>MST run overview</h1>\n";
    // `filename()` is empty for a path that ends in a separator; the full path is shown then.
    html += fmt::format("<p class=\"subtitle\"><span class=\"mono\">{}</span> \u00b7 {} \u00b7 {} \u00b7 mst_analysis {}</p>\n",
                        esc(working_name.empty() ? run.working_folder.string() : working_name), esc(started),
                        esc(run_mode_name(run.mode)), esc(program_version()));
    html += outcome_banner(run, views);
    html += "</header>\n";
    html += contents_nav(views, multi);
    // The closing tag two lines down ends a section that this function does not open itself. The
    // run's settings and its failures share that block, so these three lines belong together and
    // in this order.
    html += run_section(page, run);
    html += failures_part(run, views);
    html += "</section>\n";
    html += results_section(page, views);
    if (multi) html += comparison_section(page, run, images);
    html += "<section id=\"conditions\">\n<h2>Conditions one by one</h2>\n";
    if (views.empty()) html += "<p class=\"none\">No condition was analysed.</p>\n";
    // The same `i` selects the view, its anchor and its images, so views and images must both keep
    // the order of `run.groups`.
    for (std::size_t i = 0; i < views.size(); ++i) html += group_section(page, views[i], i, images);
    html += "</section>\n";
    html += fmt::format("<footer>Written by mst_analysis {} at the end of the run. Every link on this page is relative: "
                        "the results folder can be zipped and moved as a whole. What the numbers and flags mean: the "
                        "README, section \u201cWhat the numbers mean\u201d.</footer>\n",
                        esc(program_version()));
    html += "</main>\n</body>\n</html>\n";
    return html;
}

std::vector<std::string> write_run_overview(const RunRecord& run, int jobs) {
    if (!run.settings.write_overview) return {};
    try {
        // The images come first, since the page needs their paths and sizes. The page is written
        // into the output folder itself, which is what the relative links count from.
        OverviewImages images = make_overview_images(run, jobs);
        write_text_file(run.output_dir / RUN_OVERVIEW_FILE, run_overview_html(run, images));
        // `refused` is a member of a local, which a plain return would copy, hence the explicit
        // move.
        return std::move(images.refused);
    } catch (const std::exception&) {
        // An error here is passed on only when the run has not failed already. After a failed run
        // it is dropped, so that it cannot hide the first failure, and the caller gets an empty
        // list.
        if (run.failure.empty()) throw;
    }
    return {};
}

}  // namespace mst
