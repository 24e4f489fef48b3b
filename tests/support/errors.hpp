#pragma once
// The message of the std::runtime_error a call throws, or "(no error)".

#include <stdexcept>
#include <string>

namespace mst::testing {

inline std::string error_of(auto&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace mst::testing
