/*
 * Binds the console accessors to the process-wide standard streams, never copies.
 */
#include "base/console.hpp"

#include <iostream>

namespace mst {

std::ostream& console_out() { return std::cout; }
// Unit-buffered by default, unlike std::cout.
std::ostream& console_err() { return std::cerr; }

}  // namespace mst
