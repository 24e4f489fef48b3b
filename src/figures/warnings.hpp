#pragma once
// The process-wide warning channel. Any part of the program may raise a
// non-fatal warning; one filter decides whether it is shown on standard error
// or discarded. The program silences the channel at start-up and never turns it
// back on, so no warning reaches the console or any file during a run.

#include <string_view>

namespace mst {

enum class WarningFilter { show, discard };

// Sets the filter to discard every warning.
void silence_warnings();
void set_warning_filter(WarningFilter filter);
WarningFilter warning_filter();

// Raises a warning: printed as "Warning: {message}" on standard error when
// shown, dropped otherwise. Never throws and never interrupts the caller.
void raise_warning(std::string_view message) noexcept;

}  // namespace mst
