#pragma once
// Reading what a test run wrote: whole files, their lines, task-log messages,
// and the folder of the example cases with their expected outputs.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mst::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes; throws when it cannot be opened, so that two missing
// files never compare equal.
inline std::string read_existing(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines without their line breaks; a final break adds no empty line.
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines of the folder's task log without their "[HH:MM:SS] " stamps.
inline std::vector<std::string> log_messages(const std::filesystem::path& dir) {
    std::vector<std::string> messages;
    for (std::string& line : lines_of(read_bytes(dir / "Execution_Task_Log.txt"))) {
        if (line.size() >= 11 && line[0] == '[' && line[9] == ']') line.erase(0, 11);
        messages.push_back(line);
    }
    return messages;
}

// tests/data: the example cases, each with its input and expected folders.
inline std::filesystem::path test_data_dir() { return MST_TEST_DATA_DIR; }

}  // namespace mst::testing
