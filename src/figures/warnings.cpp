#include "figures/warnings.hpp"

#include <cstdio>

#include <glib.h>

namespace mst {
namespace {

WarningFilter& filter_state() {
    static WarningFilter filter = WarningFilter::show;
    return filter;
}

// Warnings of the libraries below the plotting layer (GLib, Pango) pass the
// same filter: they reach the console only while warnings are shown.
void route_library_warnings() {
    static const bool routed = [] {
        g_log_set_default_handler(
            [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
                if (filter_state() == WarningFilter::discard) return;
                g_log_default_handler(domain, level, message, nullptr);
            },
            nullptr);
        return true;
    }();
    (void)routed;
}

}  // namespace

void silence_warnings() {
    route_library_warnings();
    filter_state() = WarningFilter::discard;
}

void set_warning_filter(WarningFilter filter) { filter_state() = filter; }

WarningFilter warning_filter() { return filter_state(); }

void raise_warning(std::string_view message) noexcept {
    if (filter_state() == WarningFilter::discard) return;
    std::fprintf(stderr, "Warning: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace mst
