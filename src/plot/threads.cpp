// Drawing figures on several threads at once: preparing each thread.
#include "plot/threads.hpp"

#include "plot/png_encoder.hpp"
#include "plot/text_layout.hpp"

namespace mst::plot {

void prepare_plotting() {
    layout_text("0", {});
    prepare_png_encoder();
}

}  // namespace mst::plot
