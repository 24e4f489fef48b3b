#include "plot/threads.hpp"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace mst::plot {

void prepare_fonts() {
    static std::once_flag once;
    // A configuration that cannot be read leaves fontconfig with its built-in
    // defaults; text is then set with whatever fonts those find, as Pango
    // would do when it loaded the configuration itself.
    std::call_once(once, [] { FcInit(); });
}

}  // namespace mst::plot
