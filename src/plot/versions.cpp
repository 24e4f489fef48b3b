// Versions of the libraries that shape the figures.
#include "plot/versions.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <isa-l.h>
#include <pango/pango.h>

#include <fmt/format.h>

namespace mst::plot {

std::vector<std::pair<std::string, std::string>> library_versions() {
    const int fc = FcGetVersion();  // major * 10000 + minor * 100 + revision
    return {
        {"Cairo", cairo_version_string()},
        {"Pango", pango_version_string()},
        {"fontconfig", fmt::format("{}.{}.{}", fc / 10000, fc / 100 % 100, fc % 100)},
        {"ISA-L", fmt::format("{}.{}.{}", ISAL_MAJOR_VERSION, ISAL_MINOR_VERSION, ISAL_PATCH_VERSION)},
    };
}

}  // namespace mst::plot
