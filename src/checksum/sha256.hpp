#pragma once
// SHA-256 digests of bytes and of files, through OpenSSL's EVP interface.
// Digests are lowercase hexadecimal (64 characters). Failures throw
// std::runtime_error naming the file and the reason.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mst {

std::string sha256_hex(std::string_view bytes);

struct FileDigest {
    std::uintmax_t size = 0;  // bytes
    std::string sha256;
};

// Reads the file in blocks; throws when it cannot be opened or read.
FileDigest file_digest(const std::filesystem::path& path);

// The version text of the libcrypto in use ("OpenSSL 3.0.x ...").
std::string crypto_library_version();

}  // namespace mst
