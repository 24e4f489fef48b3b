// Where the overview page points: relative links to the run's files and
// to the sections of the groups.
#include "run/overview/page_links.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "text/html_text.hpp"

namespace fs = std::filesystem;

namespace mst::overview {

namespace {

// `path` relative to the run's folder when it lies inside it ("" for the
// folder itself).
std::optional<fs::path> inside_run(const Page& page, const fs::path& path) {
    // Works on the text of the paths, without following symbolic links. Both sides are normalised
    // so that "." and ".." inside them do not disturb the comparison. With the run in /out,
    // /out/x/a gives "x/a", while /other/a gives "../other/a" and is refused.
    const fs::path absolute = fs::absolute(path).lexically_normal();
    fs::path relative = absolute.lexically_relative(page.run_dir.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    // An empty path means the run's folder itself and is a valid result, unlike nullopt.
    if (relative == ".") return fs::path();
    return relative;
}

}  // namespace

std::string esc(std::string_view text) { return html_escaped(text); }

bool is_file(const fs::path& path) {
    std::error_code ec;
    // With the error code a missing or unreadable path counts as "no file" instead of throwing.
    return fs::is_regular_file(path, ec);
}

std::string read_text(const fs::path& path) {
    // Read as binary, so line ends arrive unchanged and `caption_html` has to strip "\r". A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<fs::path> group_folder(const Page& page, const RunGroup& group) {
    if (group.record.output_dir.empty()) return std::nullopt;
    return inside_run(page, group.record.output_dir);
}

std::string file_link(const Page& page, const fs::path& relative, std::string_view label, std::string_view title) {
    // An empty result for an absent file is what callers rely on to leave out links, together with
    // `joined`.
    if (!is_file(page.run_dir / relative)) return "";
    return fmt::format("<a href=\"{}\"{}>{}</a>", url_path(relative.generic_string()),
                       title.empty() ? "" : fmt::format(" title=\"{}\"", esc(title)), esc(label));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        // Skipped before the separator is added: {"a", "", "b"} with ", " gives "a, b".
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::string potency_words(const Page& page, std::string_view text) {
    return potency_text(text, page.settings.model == SignalModel::hill);
}

std::string group_title(const RunGroup& group) {
    return group.folder.empty() ? std::string("(the listed files)") : group.folder;
}

// The id of a section and any link to it must both come from here, or the link leads nowhere.
std::string group_anchor(std::size_t index) { return fmt::format("group-{}", index + 1); }

std::string image_html(const OverviewImage& image, std::string_view alt, std::string_view css_class,
                       const std::string& caption_html, bool deferred) {
    // An unknown size is left out altogether, since a width of 0 would hide the image.
    const std::string size =
        image.width > 0 ? fmt::format(" width=\"{}\" height=\"{}\"", image.width, image.height) : std::string();
    // `caption_html` is inserted as it is and must already be HTML, while `alt` is escaped here. A
    // deferred image carries its address in data-src, which a browser does not load by itself; a
    // script has to copy it to src.
    return fmt::format("<figure class=\"{}\"><a href=\"{}\" title=\"open the 600-dpi print copy\"><img {}=\"{}\"{} "
                       "alt=\"{}\" loading=\"lazy\"></a>{}</figure>\n",
                       css_class, url_path(image.print_copy), deferred ? "data-src" : "src",
                       url_path(image.screen_copy), size, esc(alt), caption_html);
}

}  // namespace mst::overview
