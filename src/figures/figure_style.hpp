#pragma once
// The house figure style and the one rule for saving a figure.

#include <exception>
#include <optional>
#include <string>

#include "plot/figure.hpp"
#include "plot/save.hpp"
#include "text/atomic_file.hpp"

namespace mst {

// Ordinary text in Arial, with characters Arial lacks (Korean letters) taken
// from Malgun Gothic (here: from whatever Korean font the system offers); math
// text with Arial Italic letters and upright characters from the generic
// sans-serif list Arial, Helvetica, DejaVu Sans; base size 8 pt; axes frame
// 2.0 pt; SVG text kept as text; hyphen-minus in negative tick labels.
// Call once at start-up, after silence_warnings().
void apply_figure_style();

// Output resolution and the margin around the tight bounding box.
inline constexpr double FIGURE_DPI = 600.0;
inline constexpr double FIGURE_PAD_INCH = 0.1;

// Saves a finished, laid-out figure as "{base_name}.png" (600 dpi, opaque
// white, tight bounding box plus 0.1 inch) and then "{base_name}.svg" (same
// box, text as text) in output_dir, replacing files of those names, and
// releases the figure. A PNG failure throws (std::runtime_error with the
// reason) before any SVG is attempted; an SVG failure raises the warning
// "SVG 저장 실패 (PNG는 저장됨): {reason}", logs "Error: {base_name}.svg not
// written: {reason} (the PNG was saved)" in output_dir's task log, and the
// call returns false. A figure too large for the raster size limit at
// 600 dpi is drawn at the highest resolution that fits, and a task-log line
// says so. Returns true when both files were written.
bool save_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name);

// A screen copy of a figure's PNG (plot::ImageShrinker at most `max_width`
// pixels wide), made from the image's rows while the PNG is encoded: the
// copy a reader of the PNG file would make, without reading it back.
struct ScreenCopy {
    std::string png;  // the copy's PNG file, unless set aside on disk
    plot::PixelSize size;
    // The file the copy was set aside in (then png is empty); empty while in memory.
    std::string file;
};

// save_figure_pair that also makes a screen copy `copy_width` pixels wide at
// most into `copy`, once the PNG is written.
bool save_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name,
                      int copy_width, std::optional<ScreenCopy>& copy);

// A figure drawn but not yet saved: the files save_figure_pair would write,
// made ahead of the point where they are due (on another thread, say). The
// PNG is written under a hidden temporary name in the output folder, which
// saving gives the file's name; the SVG is held in memory.
struct DrawnFigure {
    std::optional<AtomicOutputFile> png;  // the PNG file, not yet committed
    std::string svg;                      // the SVG document
    // The PNG's resolution, unknown when drawing failed before it was chosen,
    // and the PNG's size at 600 dpi.
    std::optional<double> dpi;
    plot::PixelSize full;
    std::exception_ptr failure;      // the figure could not be drawn (no file is written)
    std::exception_ptr svg_failure;  // only the SVG could not be made
    std::optional<ScreenCopy> screen_copy;  // when asked for and the PNG was made
};

// Draws a finished, laid-out figure as save_figure_pair would, the PNG into
// a temporary file in `output_dir`; a failure is kept in the result. Writes
// nothing under a file's name and logs nothing, so it may run on any thread.
// With `copy_width` > 0 a screen copy of at most that width is made too;
// with `spare` threads, on one of them once one is free.
DrawnFigure draw_figure_pair(plot::Figure&& fig, const std::string& output_dir, const std::string& base_name,
                             int copy_width = 0, plot::SpareThreads* spare = nullptr);

// Saves a figure drawn by draw_figure_pair: the same files, log lines,
// warning and failures as save_figure_pair with the figure itself, in the
// same order.
bool save_figure_pair(DrawnFigure&& drawn, const std::string& output_dir, const std::string& base_name);
// The same, handing the drawing's screen copy to `copy` once the PNG is written.
bool save_figure_pair(DrawnFigure&& drawn, const std::string& output_dir, const std::string& base_name,
                      std::optional<ScreenCopy>& copy);

// The largest side, in pixels, of a raster image the drawing library can make.
inline constexpr int MAX_RASTER_SIDE = 32767;

}  // namespace mst
