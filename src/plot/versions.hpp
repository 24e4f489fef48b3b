#pragma once
// Versions of the libraries that shape the figures, as they run (Cairo,
// Pango, fontconfig) or as they were compiled in (ISA-L).

#include <string>
#include <utility>
#include <vector>

namespace mst::plot {

// (library, version) pairs in a fixed order.
std::vector<std::pair<std::string, std::string>> library_versions();

}  // namespace mst::plot
