#pragma once
// A fresh temporary working folder per test; the process's current folder is
// switched into it and restored afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

}  // namespace mst
