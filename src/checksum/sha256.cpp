/*
 * Computes SHA-256 digests as hexadecimal text, from bytes in memory or from a file read in
 * blocks. Both paths feed one Sha256 object through update and end with a single call of hex. The
 * OpenSSL context and the file handle are owned by unique_ptr, so they are released on a throw as
 * well.
 */
#include "checksum/sha256.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace mst {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
struct FileClose {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// One digest in progress.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256: the digest could not be started");
        }
    }

    void update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
            throw std::runtime_error("SHA-256: the digest could not be updated");
        }
    }

    // Call it once, after the last update: finalising ends the digest, and the context takes no
    // more data without a new initialisation.
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
            throw std::runtime_error("SHA-256: the digest could not be finished");
        }
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * length);
        for (unsigned int i = 0; i < length; ++i) {
            // High half of the byte first: 0xa7 gives 'a', then '7'.
            text += kDigits[digest[i] >> 4];
            text += kDigits[digest[i] & 0x0f];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

FileDigest file_digest(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw std::runtime_error("cannot open '" + path.string() + "': " + std::strerror(errno));
    }
    Sha256 digest;
    FileDigest result;
    std::array<char, 1 << 16> block;
    while (true) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got > 0) {
            digest.update(block.data(), got);
            // Counts the bytes actually hashed, so size and digest describe the same data.
            result.size += got;
        }
        // fread returns less than a full block only at the end or on an error, and ferror tells
        // the two apart. A file of exactly 65536 bytes takes a second read, which returns 0.
        if (got < block.size()) {
            if (std::ferror(file.get())) {
                throw std::runtime_error("cannot read '" + path.string() + "': " + std::strerror(errno));
            }
            break;
        }
    }
    result.sha256 = digest.hex();
    return result;
}

// Asks the library loaded at run time, not the headers compiled against.
std::string crypto_library_version() { return OpenSSL_version(OPENSSL_VERSION); }

}  // namespace mst
