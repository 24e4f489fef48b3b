#pragma once
// A fresh temporary folder per test, removed afterwards, file reading, and
// output files whose writes go to a device.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "text/atomic_file.hpp"

namespace mst::testing {

// Sends the file's writes to `device` (e.g. /dev/full, where each one fails
// with "No space left on device"); its temporary file stays in the folder.
inline void write_to_device(const AtomicOutputFile& file, const char* device) {
    const int fd = ::open(device, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::dup2(fd, file.descriptor()) < 0) throw std::runtime_error("cannot open the device");
    ::close(fd);
}

// Names of the entries of a folder.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace mst::testing
