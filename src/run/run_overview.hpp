#pragma once
// Run_Overview.html: one page to look at a whole run and to pass on. What
// was run and how it ended; the results table (one row per target group,
// from the same record as Run_Summary.csv, with the quality flags as badges
// that explain themselves); the comparison figure with the ANOVA and the
// pairwise tests; one section per group with its superplot (one theme), its
// residual figure, the caption and links to everything else it wrote, and
// its replicate table.
//
// The page stands alone: style and the few lines of script (column sorting)
// are inline, nothing is fetched from a network, and every link is relative
// to the run's folder, so that the folder can be zipped and moved. Every
// text from outside (folder and file names, inputs, the command line) is
// escaped. The figures are shown as screen copies, about 1200 pixels wide,
// made from the 600-dpi PNGs into the sub-folder overview_images/; without
// figures (--no-figures) the page says so and shows none.
//
// Written at the end of the run, before the manifest (which lists it); a
// page is written for a run that a failure ended, too.
//
// The page is made in run/overview/, one file per part; its style sheet
// and script are overview/page.css and overview/page.js, built in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_record.hpp"

namespace mst {

inline constexpr std::string_view RUN_OVERVIEW_FILE = "Run_Overview.html";
inline constexpr std::string_view OVERVIEW_IMAGES_FOLDER = "overview_images";
// Where the screen copies made while the figures are saved wait for the page,
// in the run's folder; removed once the page is written.
inline constexpr std::string_view SCREEN_COPY_SPILL_FOLDER = ".overview_copies";
// Screen copies of the figures on the overview page are shrunk by the
// smallest whole factor that makes them at most this many pixels wide.
inline constexpr int OVERVIEW_IMAGE_WIDTH = 1200;

// A figure the page shows; paths relative to the run's folder.
struct OverviewImage {
    std::string print_copy;   // the 600-dpi PNG, linked
    std::string screen_copy;  // shown; the print copy itself when no screen copy could be made
    int width = 0;            // pixels of what is shown; 0 when not known
    int height = 0;
};

// The figures of a run that the page shows, when their PNGs exist.
struct OverviewImages {
    std::optional<OverviewImage> comparison;
    std::vector<std::optional<OverviewImage>> superplots;  // per group, in group order
    std::vector<std::optional<OverviewImage>> residuals;   // per group, in group order
    // Task-log lines: a link planted at the images folder's name, through
    // which nothing was written.
    std::vector<std::string> refused;
};

// Makes the screen copies (in run.output_dir / OVERVIEW_IMAGES_FOLDER, made
// only when there is a figure to copy) of the comparison figure and of each
// group's superplot in the overview theme and residual figure.
// The copies are made on `jobs` threads at once. Copies the run made while
// it drew a figure (run.comparison_copies, a group's screen_copies) are
// taken as they are, without reading the PNG back.
OverviewImages make_overview_images(const RunRecord& run, int jobs = 1);

// The whole page.
std::string run_overview_html(const RunRecord& run, const OverviewImages& images);

// Writes the screen copies and the page into run.output_dir, unless
// run.settings.write_overview is false, and returns the lines for the task
// log it has (OverviewImages::refused). Throws std::runtime_error when the
// page cannot be written; when a failure already ended the run (run.failure
// not empty) nothing is thrown, since that failure is the one to report.
std::vector<std::string> write_run_overview(const RunRecord& run, int jobs = 1);

}  // namespace mst
