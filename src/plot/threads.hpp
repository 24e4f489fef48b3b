#pragma once
// Drawing figures on several threads at once.
//
// Every public call of the plotting layer may run on several threads at the
// same time, each on its own figures. What the layer keeps from figure to
// figure is kept per thread, made on the thread's first use and released when
// the thread ends:
//   - a text-shaping context (a Pango context with a font map of its own;
//     text_layout.cpp), since a Pango font map serves one thread only;
//   - the PNG encoder's working memory: deflate's 1-MB output buffer, and
//     about 1.3 MB for each encoder alive at once (a figure's, and that of
//     the screen copy made from its rows) (png_encoder.cpp);
//   - the pixel memory of PNG images: a PNG is drawn a band of a few hundred
//     rows at a time, so a thread holds one band (4 bytes per pixel of a
//     band and the rows drawn beyond it: about 10 MB for 12 inches at 600
//     dpi) rather than the whole image (170 MB for 12 × 10 inches), and
//     draws that band in cache (band_raster.cpp).
// Per-thread state rather than a context object handed to every call, so that
// the code that builds figures (which lays out text to place its panels) need
// not pass one through.
//
// Rules for callers:
//   - Call prepare_plotting() once at start-up: before worker threads start,
//     or on one of them (each of its steps is done once, by whichever thread
//     comes first; the others wait for that step).
//   - Set the plot style (style.hpp) before worker threads start and leave it
//     alone while any thread builds or draws figures: every thread reads it.
//   - A Figure is plain data and may move between threads. A TextBlock, and a
//     Scene (which holds text blocks), holds text shaped by the context of the
//     thread that made it: use and release it on that thread.
//   - Cairo, Pango and fontconfig are used only as their documentation allows
//     from several threads: no Cairo context, surface, Pango context or font
//     map is shared between threads; the one process-wide fontconfig
//     configuration is loaded once.

namespace mst::plot {

// Does, on the calling thread, the set-up that the whole process shares:
// loads the system's font configuration (fontconfig), lays out a short text
// (which registers the text library's types and makes this thread's context)
// and lets ISA-L choose its routines for this processor. Call it once at
// start-up. Without it the first text and the first PNG of whichever thread
// comes first do the same, guarded so that it happens once; the call only
// moves that time out of the first figure. It may run on a thread of its own
// beside threads that lay out text or write PNGs: those wait for the step
// they need. Later calls cost little.
void prepare_plotting();

}  // namespace mst::plot
