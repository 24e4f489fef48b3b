// mst_analysis: analyses the MST_data* folders of the current folder.
// Takes no arguments; exit status 0 after a normal end, 1 after a failure
// that ended the run (its message is written to standard error).

#include <exception>
#include <iostream>

#include "figures/figure_style.hpp"
#include "figures/warnings.hpp"
#include "run/driver.hpp"

int main() {
    try {
        mst::silence_warnings();
        mst::apply_figure_style();
        mst::main(mst::RunOptions{});
    } catch (const std::exception& e) {
        std::cerr << "mst_analysis: run ended by a failure: " << e.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "mst_analysis: run ended by an unknown failure\n";
        return 1;
    }
    return 0;
}
