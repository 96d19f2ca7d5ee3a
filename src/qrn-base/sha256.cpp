/*
 * Computes SHA-256 digests with the platform digest object and renders them as lower-case hex. A
 * file is streamed in fixed chunks through one buffer, while bytes in memory are hashed at once;
 * both end in to_hex over the finished digest.
 */
#include "qrn-base/sha256.hpp"

#include <new>
#include <vector>

#include "platform/digest.hpp"
#include "platform/file.hpp"

namespace qrn {
namespace {

// One mebibyte, allocated once per file digest and reused for every read.
constexpr std::size_t DIGEST_BUFFER_SIZE = 1 << 20;

std::string to_hex(const platform::Sha256::Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High nibble first, so byte 0x3A gives "3a".
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace

platform::IoResult<std::string> sha256_file(const std::filesystem::path& path)
{
    // A FIFO or a device would block the digest or never end it.
    auto file = platform::File::open_read_regular(path);
    if (!file) return std::unexpected(file.error());
    auto digest = platform::Sha256::create();
    if (!digest) return std::unexpected(digest.error());
    std::vector<char> buffer(DIGEST_BUFFER_SIZE);
    for (;;) {
        auto n = file->read_some(buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        // A read of zero bytes is end of file; a read error ends the digest with that error.
        if (*n == 0) break;
        digest->update(std::string_view(buffer.data(), *n));
    }
    return to_hex(digest->finish());
}

std::string sha256_hex(std::string_view bytes)
{
    auto digest = platform::Sha256::create();
    // With no error value to return, a failed create surfaces as bad_alloc.
    if (!digest) throw std::bad_alloc();
    digest->update(bytes);
    return to_hex(digest->finish());
}

} // namespace qrn
