#include "text/own_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace mst {
namespace {

using testing::TempDir;

// What stands at the folder's name before the run asks for it, and whether
// the run may use it: only a folder itself, never a link to one.
TEST(OwnFolder, IsMadeOrTakenOnlyWhereNoLinkOrFileStands) {
    TempDir tmp;
    fs::create_directory(tmp.path() / "outside");
    fs::create_directory(tmp.path() / "made_before");
    fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "link_to_folder");
    fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling_link");
    std::ofstream(tmp.path() / "a_file") << "x";
    const struct {
        const char* name;
        bool usable;
    } cases[] = {{"fresh", true},           {"made_before", true}, {"link_to_folder", false},
                 {"dangling_link", false},  {"a_file", false},     {"missing_parent/fresh", false}};
    for (const auto& c : cases) {
        const std::optional<OwnFolder> folder = make_own_folder(tmp.path() / c.name);
        EXPECT_EQ(folder.has_value(), c.usable) << c.name;
        if (folder) {
            EXPECT_TRUE(is_intact(*folder)) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
    EXPECT_FALSE(fs::exists(tmp.path() / "nowhere")) << "a dangling link is not followed to make its target";
}

// A folder swapped for a link (or for another folder) after it was made is
// no longer the run's own.
TEST(OwnFolder, IsNoLongerIntactOnceSwappedForALinkOrAnotherFolder) {
    TempDir tmp;
    fs::create_directory(tmp.path() / "outside");
    const fs::path path = tmp.path() / "copies";
    const std::optional<OwnFolder> folder = make_own_folder(path);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(is_intact(*folder));
    EXPECT_FALSE(is_link(path));

    fs::rename(path, tmp.path() / "moved");
    fs::create_directory_symlink(tmp.path() / "moved", path);  // a link to the very folder made
    EXPECT_FALSE(is_intact(*folder));
    EXPECT_TRUE(is_link(path));

    fs::remove(path);
    fs::create_directory(path);  // another folder of that name
    EXPECT_FALSE(is_intact(*folder));
    fs::remove(path);
    EXPECT_FALSE(is_intact(*folder));
}

}  // namespace
}  // namespace mst
