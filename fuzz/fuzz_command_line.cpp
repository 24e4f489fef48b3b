// libFuzzer target: any command line (the input split into words at NUL
// bytes) is either accepted as a valid invocation or refused with a usage
// error; nothing else may escape, and nothing is written.
// Runs in an empty temporary folder, so relative paths name nothing.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/command_line.hpp"

namespace {

void enter_empty_folder() {
    static bool done = false;
    if (done) return;
    char pattern[] = "/tmp/mst_fuzz_cli_XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_empty_folder();
    std::vector<std::string> args{"mst_analysis"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    args.push_back(word);
    try {
        const mst::Invocation inv = mst::parse_command_line(args);
        if (inv.settings.target_conc <= 0.0 || inv.settings.max_outliers_to_check > 3 ||
            inv.settings.color_themes.empty())
            std::abort();
    } catch (const mst::UsageError&) {
    }
    return 0;
}
