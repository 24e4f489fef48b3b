// The overview page's images: screen copies, about 1200 pixels wide, of the
// 600-dpi figures, made on several threads into the run's overview_images/.
#include "run/run_overview.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/ordered_tasks.hpp"
#include "compare/comparison_figure.hpp"
#include "figures/superplot.hpp"
#include "group/residual_figure.hpp"
#include "plot/png_decoder.hpp"
#include "run/overview/page_links.hpp"
#include "text/atomic_file.hpp"
#include "text/own_folder.hpp"

namespace fs = std::filesystem;

namespace mst {

using overview::group_folder;
using overview::is_file;
using overview::Page;

namespace {

// A screen copy of the PNG `relative` (to the run's folder) named `name` in
// the images folder; the print copy itself when that fails.
// `made`, if given, is the copy made while the figure was drawn: the same
// bytes, without reading the PNG back.
// `images` is the images folder the run made; none when it could not: then
// every page shows the print copy.
std::optional<OverviewImage> screen_copy(const RunRecord& run, const fs::path& relative, const std::string& name,
                                         const ScreenCopy* made, const std::optional<OwnFolder>& images) {
    const fs::path source = run.output_dir / relative;
    if (!is_file(source)) return std::nullopt;
    OverviewImage image;
    image.print_copy = relative.generic_string();
    image.screen_copy = image.print_copy;
    // Never written through a link planted at the folder's name.
    if (!images || !is_intact(*images)) return image;
    const fs::path target = fs::path(OVERVIEW_IMAGES_FOLDER) / name;
    // A copy set aside is taken from the run's own folder only, never
    // through a link planted at that folder's name: then it is made anew.
    if (made != nullptr && !made->file.empty() && is_link(fs::path(made->file).parent_path())) made = nullptr;
    try {
        plot::PixelSize size;
        if (made != nullptr && !made->file.empty()) {
            // Set aside while the run went on: given its name (rename
            // replaces whatever stands there, a link included).
            fs::rename(made->file, run.output_dir / target);
            size = made->size;
        } else if (made != nullptr) {
            AtomicOutputFile file(run.output_dir / target);
            file.write(made->png);
            file.commit();
            size = made->size;
        } else {
            size = plot::write_shrunk_png(source.string(), (run.output_dir / target).string(), OVERVIEW_IMAGE_WIDTH);
        }
        image.screen_copy = target.generic_string();
        image.width = size.width;
        image.height = size.height;
    } catch (const std::exception&) {
        std::error_code ec;
        fs::remove(run.output_dir / target, ec);
        image.screen_copy = image.print_copy;
    }
    return image;
}

}  // namespace

OverviewImages make_overview_images(const RunRecord& run, int jobs) {
    const std::vector<RunGroup>& groups = run.groups;
    OverviewImages images;
    const Page page{fs::absolute(run.output_dir), run.settings};
    if (!run.settings.draw_figures) {
        images.superplots.resize(groups.size());
        images.residuals.resize(groups.size());
        return images;
    }
    // Every copy is independent of the others: they are made on `jobs`
    // threads and taken in this order.
    struct Copy {
        std::optional<OverviewImage>* image;
        fs::path relative;
        std::string name;
        const ScreenCopy* made = nullptr;
    };
    auto made_in = [](const std::map<std::string, ScreenCopy>& copies, const std::string& file) -> const ScreenCopy* {
        const auto it = copies.find(file);
        return it == copies.end() ? nullptr : &it->second;
    };
    auto made = [&](const RunGroup& g, const std::string& file) { return made_in(g.record.screen_copies, file); };
    std::vector<Copy> copies;
    images.superplots.resize(groups.size());
    images.residuals.resize(groups.size());
    copies.push_back(
        {&images.comparison, std::string(COMPARISON_FIGURE_BASE_NAME) + ".png", "comparison.png",
         made_in(run.comparison_copies, std::string(COMPARISON_FIGURE_BASE_NAME) + ".png")});
    const std::string theme = overview_theme(run.settings);
    std::optional<OwnFolder> images_folder;
    const int digits = static_cast<int>(std::to_string(groups.size()).size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::optional<fs::path> folder = group_folder(page, groups[i]);
        if (!folder || !groups[i].record.ok) continue;
        const std::string stem = fmt::format("group_{:0{}}", i + 1, digits);
        const std::string superplot = superplot_name(theme) + ".png";
        const std::string residuals = std::string(RESIDUAL_FIGURE_NAME) + ".png";
        copies.push_back({&images.superplots[i], *folder / superplot, stem + "_superplot.png", made(groups[i], superplot)});
        copies.push_back({&images.residuals[i], *folder / residuals, stem + "_residuals.png",
                          made(groups[i], residuals)});
    }
    const fs::path images_path = run.output_dir / OVERVIEW_IMAGES_FOLDER;
    const bool any_figure =
        std::any_of(copies.begin(), copies.end(), [&](const Copy& c) { return is_file(run.output_dir / c.relative); });
    if (any_figure) {
        images_folder = make_own_folder(images_path);
        if (!images_folder && is_link(images_path)) {
            images.refused.push_back(fmt::format("Warning: {}/ in the results folder is a link the run did not make: "
                                                 "nothing was written through it; the overview page shows the "
                                                 "full-size figures instead of screen copies",
                                                 OVERVIEW_IMAGES_FOLDER));
        }
    }
    OrderedTasks<std::optional<OverviewImage>> tasks(std::min<int>(jobs, static_cast<int>(copies.size())));
    for (const Copy& c : copies) {
        tasks.submit([&run, &c, &images_folder] { return screen_copy(run, c.relative, c.name, c.made, images_folder); });
    }
    for (const Copy& c : copies) *c.image = tasks.take_oldest();
    return images;
}

}  // namespace mst
