#include "figures/figure_style.hpp"

#include <exception>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/task_log.hpp"

#include "figures/warnings.hpp"
#include "plot/png_decoder.hpp"
#include "plot/save.hpp"
#include "plot/scene.hpp"
#include "plot/style.hpp"
#include "text/atomic_file.hpp"
#include "text/text_file.hpp"

namespace mst {

namespace {

// Arial with a Korean face for the letters Arial lacks. Should the plotting
// layer refuse a list, the next one is tried; a refusal is never reported.
// (Ours accepts any non-empty list, so the first one stands.)
void set_family_with_fallbacks() {
    const std::vector<std::vector<std::string>> choices{
        {"Arial", "Malgun Gothic"}, {"Arial", "AppleGothic"}, {"Arial"}};
    for (const auto& families : choices) {
        try {
            plot::set_font_family(families);
            return;
        } catch (const std::exception&) {
            // refused: try the next list
        }
    }
}

}  // namespace

void apply_figure_style() {
    plot::PlotStyle& st = plot::plot_style();
    plot::set_font_family({"sans-serif"});
    st.sans_serif = {"Arial", "Helvetica", "DejaVu Sans"};
    st.font_size_pt = 8.0;
    st.axes_linewidth_pt = 2.0;
    st.svg_text_as_text = true;
    st.math_italic_family = "Arial";
    st.unicode_minus = false;
    // Korean as the shaping language, so that Hangul falls back to a Korean font.
    st.text_language = "ko";
    // A family without an installed font is skipped when text is set; the
    // shaping language then lets Pango pick a Korean font for Hangul.
    set_family_with_fallbacks();
}

namespace {

// The resolution a figure's PNG gets: 600 dpi, or the highest whole number
// of dots per inch within the raster size limit.
double figure_dpi(const plot::Rect& view) {
    double dpi = FIGURE_DPI;
    const plot::PixelSize full = plot::png_size(view, dpi);
    if (const int side = std::max(full.width, full.height); side > MAX_RASTER_SIDE) {
        dpi = std::floor(FIGURE_DPI * MAX_RASTER_SIDE / side);
        while (dpi > 1.0 && std::max(plot::png_size(view, dpi).width, plot::png_size(view, dpi).height) > MAX_RASTER_SIDE)
            dpi -= 1.0;
    }
    return dpi;
}

void log_reduced_resolution(const std::string& output_dir, const std::string& base_name, double dpi,
                            const plot::PixelSize& full) {
    write_task_log(output_dir, fmt::format("Note: {}.png drawn at {} dpi, the highest resolution within the "
                                           "raster size limit ({} x {} pixels at {} dpi); the SVG is complete",
                                           base_name, dpi, full.width, full.height, FIGURE_DPI));
}

bool svg_not_written(const std::string& output_dir, const std::string& base_name, const std::exception& e) {
    raise_warning(fmt::format("SVG 저장 실패 (PNG는 저장됨): {}", e.what()));
    write_task_log(output_dir, fmt::format("Error: {}.svg not written: {} (the PNG was saved)", base_name, e.what()));
    return false;
}

plot::Rect figure_view(const plot::Scene& scene) { return plot::tight_view(scene, FIGURE_PAD_INCH * 72.0); }

// Encodes a figure's PNG with encode(observer), which hands the observer (or
// nothing) to the PNG writer; with copy_width > 0 a screen copy of at most
// that width is made from the rows on the way.
template <typename Encode>
void encode_png_with_copy(const plot::Rect& view, double dpi, int copy_width, const std::string& png_path,
                          std::optional<ScreenCopy>& copy, Encode&& encode) {
    if (copy_width <= 0) {
        encode(nullptr);
        return;
    }
    const plot::PixelSize size = plot::png_size(view, dpi);
    plot::ImageShrinker shrinker(size.width, size.height, plot::png_file_dpi(dpi), copy_width, png_path);
    encode(&shrinker);
    copy = ScreenCopy{shrinker.png(), shrinker.size(), {}};
}

}  // namespace

bool save_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name) {
    std::optional<ScreenCopy> no_copy;
    return save_figure_pair(std::move(fig), output_dir, base_name, 0, no_copy);
}

bool save_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name,
                      int copy_width, std::optional<ScreenCopy>& copy) {
    // Owned here, so that the figure is released on every way out.
    const plot::Figure figure = std::move(fig);
    fig = plot::Figure{};
    const plot::Scene scene = plot::build_scene(figure);
    const plot::Rect view = figure_view(scene);
    const std::filesystem::path dir(output_dir);
    const double dpi = figure_dpi(view);
    if (dpi != FIGURE_DPI) log_reduced_resolution(output_dir, base_name, dpi, plot::png_size(view, FIGURE_DPI));
    const std::string png_path = (dir / (base_name + ".png")).string();
    encode_png_with_copy(view, dpi, copy_width, png_path, copy, [&](plot::RowObserver* observer) {
        plot::write_png(scene, view, dpi, png_path, observer);
    });
    try {
        plot::write_svg(scene, view, (dir / (base_name + ".svg")).string());
    } catch (const std::exception& e) {
        return svg_not_written(output_dir, base_name, e);
    }
    return true;
}

DrawnFigure draw_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name,
                             int copy_width, plot::SpareThreads* spare) {
    const plot::Figure figure = std::move(fig);
    fig = plot::Figure{};
    DrawnFigure drawn;
    try {
        const plot::Scene scene = plot::build_scene(figure);
        const plot::Rect view = figure_view(scene);
        const double dpi = figure_dpi(view);
        drawn.dpi = dpi;
        drawn.full = plot::png_size(view, FIGURE_DPI);
        const std::string png_path = (std::filesystem::path(output_dir) / (base_name + ".png")).string();
        AtomicOutputFile png(png_path);
        encode_png_with_copy(view, dpi, copy_width, png_path, drawn.screen_copy, [&](plot::RowObserver* observer) {
            plot::write_png(scene, view, dpi, png, observer, spare);
        });
        // Waiting to be saved, the file holds no descriptor.
        png.close_written();
        drawn.png = std::move(png);
        try {
            drawn.svg = plot::svg_document(scene, view);
        } catch (...) {
            drawn.svg_failure = std::current_exception();
        }
    } catch (...) {
        drawn.failure = std::current_exception();
    }
    return drawn;
}

bool save_figure_pair(DrawnFigure&& drawn, const std::string& output_dir, const std::string& base_name) {
    std::optional<ScreenCopy> no_copy;
    return save_figure_pair(std::move(drawn), output_dir, base_name, no_copy);
}

bool save_figure_pair(DrawnFigure&& drawn, const std::string& output_dir, const std::string& base_name,
                      std::optional<ScreenCopy>& copy) {
    DrawnFigure figure = std::move(drawn);
    drawn = DrawnFigure{};
    const std::filesystem::path dir(output_dir);
    if (figure.dpi && *figure.dpi != FIGURE_DPI) log_reduced_resolution(output_dir, base_name, *figure.dpi, figure.full);
    if (figure.failure) std::rethrow_exception(figure.failure);
    if (!figure.png || figure.png->path() != dir / (base_name + ".png"))
        throw std::logic_error(fmt::format("{}.png: saved from a drawing of another file", base_name));
    figure.png->commit();
    copy = std::move(figure.screen_copy);
    try {
        if (figure.svg_failure) std::rethrow_exception(figure.svg_failure);
        write_text_file(dir / (base_name + ".svg"), figure.svg);
    } catch (const std::exception& e) {
        return svg_not_written(output_dir, base_name, e);
    }
    return true;
}

}  // namespace mst
