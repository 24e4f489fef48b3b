#include "figures/warnings.hpp"

#include <cstdio>

namespace mst {
namespace {

WarningFilter& filter_state() {
    static WarningFilter filter = WarningFilter::show;
    return filter;
}

}  // namespace

void silence_warnings() { filter_state() = WarningFilter::discard; }

void set_warning_filter(WarningFilter filter) { filter_state() = filter; }

WarningFilter warning_filter() { return filter_state(); }

void raise_warning(std::string_view message) noexcept {
    if (filter_state() == WarningFilter::discard) return;
    std::fprintf(stderr, "Warning: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace mst
