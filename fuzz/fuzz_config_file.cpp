// libFuzzer target: any bytes as a settings file are either read into valid
// settings or refused with a usage error naming the file; nothing else may
// escape.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "run/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/mst_fuzz_config_" + std::to_string(getpid()) + ".toml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const mst::Invocation inv = mst::validate_given(mst::read_config_file(path));
        if (inv.settings.target_conc <= 0.0 || inv.settings.max_files_to_process < 1) std::abort();
    } catch (const mst::UsageError&) {
    }
    return 0;
}
