#pragma once
// A fresh temporary working folder per test; the process's current folder is
// switched into it and restored afterwards. And what a whole run leaves: its
// console output and its output folder.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace mst {

class WorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("mst_run_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        std::filesystem::current_path(root_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static void touch(const std::filesystem::path& path, const std::string& content = "") {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void copy_case_folder(const std::string& relative, const std::string& as) {
        std::filesystem::copy(std::filesystem::path(MST_TEST_DATA_DIR) / relative, as,
                              std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(as)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }

    std::filesystem::path previous_;
    std::filesystem::path root_;
};

// Sends std::cout into a string while the value lives; restored on every way
// out, a failing run included.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

// The output folder a run made in `dir` (multi-group or single-group), or an
// empty path when there is none.
inline std::filesystem::path run_output_folder(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("MST_MultiGroup_Analysis_v8_") || name.starts_with("MST_Analysis_Veltra_v8_"))
            return e.path();
    }
    return {};
}

}  // namespace mst
