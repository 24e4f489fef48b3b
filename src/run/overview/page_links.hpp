#pragma once
// Where the overview page points: files of the run's folder as relative
// links (only when the file exists), each group's folder, title and anchor,
// and a figure shown as its screen copy linked to its print copy.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/analysis_settings.hpp"
#include "run/run_overview.hpp"
#include "run/run_record.hpp"

namespace mst::overview {

struct Page {
    std::filesystem::path run_dir;  // absolute
    const AnalysisSettings& settings;
    // A screen of many conditions (more than FULL_PAGE_CONDITIONS): the page keeps to what a
    // reader of hundreds of conditions can use and leaves the rest to the run's files.
    bool screen = false;
};

// One of the page's own texts naming Kd (K<sub>d</sub>, pKd), as it reads for
// the run's model: with EC50 under the Hill model (never applied to names
// from disk).
std::string potency_words(const Page& page, std::string_view text);

// `text` escaped for the page.
std::string esc(std::string_view text);

bool is_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// The group's output folder relative to the run's folder; nothing when it has
// none or it lies outside the run's folder.
std::optional<std::filesystem::path> group_folder(const Page& page, const RunGroup& group);

// A link to a file of the run's folder when the file exists, else "".
std::string file_link(const Page& page, const std::filesystem::path& relative, std::string_view label,
                      std::string_view title = {});

// Non-empty parts joined by `separator`.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// The group's name as the page shows it (plain text).
std::string group_title(const RunGroup& group);
// The id of the section of the group at `index` (processing order).
std::string group_anchor(std::size_t index);

// A figure: its screen copy, linked to its print copy, with its caption (HTML).
// deferred: the image's address is held in data-src until it comes near the
// view (page.js), so that a screen's hundreds of images cost nothing at opening.
std::string image_html(const OverviewImage& image, std::string_view alt, std::string_view css_class,
                       const std::string& caption_html,
                       bool deferred = false);

}  // namespace mst::overview
