/*
 * Checks the in-memory digest against known values and then uses it as the yardstick for the
 * digest of a file, so that an error in reading by blocks shows as a difference between the two. A
 * last test covers a missing file.
 */
#include "checksum/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/errors.hpp"
#include "support/temp_dir.hpp"

namespace mst {
namespace {

// FIPS 180-2 test vectors.
TEST(Sha256, StandardVectors) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

TEST(Sha256, FileDigestReadsEveryBlock) {
    testing::TempDir dir;
    // Longer than one read block, not a multiple of it, with every byte value.
    std::string bytes;
    // Without the i / 256 term the bytes would repeat every 256; with it each such run is shifted
    // by one value, and the pattern repeats only after 65536 bytes.
    for (int i = 0; i < 200003; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xff);
    const auto path = dir.write("data.bin", bytes);
    const FileDigest digest = file_digest(path);
    EXPECT_EQ(digest.size, bytes.size());
    EXPECT_EQ(digest.sha256, sha256_hex(bytes));
    // An empty file must give the digest of the empty message.
    EXPECT_EQ(file_digest(dir.write("empty", "")).sha256, sha256_hex(""));
}

TEST(Sha256, UnreadableFileThrowsNamingIt) {
    testing::TempDir dir;
    EXPECT_NE(testing::error_of([&] { file_digest(dir.file("missing.csv")); }).find("missing.csv"), std::string::npos);
}

}  // namespace
}  // namespace mst
