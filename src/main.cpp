// mst_analysis: analyses MST titration folders; `mst_analysis --help` tells how.
// Exit status: 0 normal end, 1 a failure ended the run, 2 usage error,
// 3 nothing was analysed.

#include <string>
#include <vector>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "plot/pixel_memory.hpp"
#include "run/program.hpp"

int main(int argc, char** argv) {
    mst::plot::keep_freed_memory_for_reuse();
    mst::silence_warnings();
    mst::apply_figure_style();
    return mst::run_program(std::vector<std::string>(argv, argv + argc));
}
