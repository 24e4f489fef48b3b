// libFuzzer target: any bytes given to the replicate reader either read as two
// columns of equal length without missing values, or fail with a message.
// Build with clang: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DMST_BUILD_FUZZ=ON
// then run build-fuzz/fuzz/fuzz_replicate_reader tests/data/edge/input/*/*.csv

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "group/replicate_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const mst::ReplicateData rows = mst::decode_replicate_bytes(bytes, mst::ReplicateFormat{});
        if (rows.conc.size() != rows.fnorm.size()) std::abort();
        for (std::size_t i = 0; i < rows.conc.size(); ++i) {
            if (std::isnan(rows.conc[i].value) || std::isnan(rows.fnorm[i].value)) std::abort();
        }
    } catch (const std::runtime_error&) {
        // A rejected file: its message goes to the task log.
    }
    return 0;
}
