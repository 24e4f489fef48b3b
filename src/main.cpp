// mst_analysis: analyses MST titration folders; `mst_analysis --help` tells how.
// Exit status (run/program.hpp): 0 normal end, 1 a failure ended the run,
// 2 usage error, 3 nothing was analysed, 4 an incomplete run, 128 + the
// signal for an interrupted one (129 SIGHUP, 130 SIGINT, 143 SIGTERM).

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
