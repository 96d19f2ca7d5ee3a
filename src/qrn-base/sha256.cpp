#include "qrn-base/sha256.hpp"

#include <array>
#include <memory>
#include <new>
#include <vector>

#include <openssl/evp.h>

#include "platform/file.hpp"

namespace qrn {
namespace {

constexpr std::size_t DIGEST_BUFFER_SIZE = 1 << 20;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext new_context()
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
    return context;
}

std::string finish_hex(EVP_MD_CTX* context)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0F]);
    }
    return out;
}

} // namespace

platform::IoResult<std::string> sha256_file(const std::filesystem::path& path)
{
    // A FIFO or a device would block the digest or never end it.
    auto file = platform::File::open_read_regular(path);
    if (!file) return std::unexpected(file.error());
    const DigestContext context = new_context();
    if (!context) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    std::vector<char> buffer(DIGEST_BUFFER_SIZE);
    for (;;) {
        auto n = file->read_some(buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), *n);
    }
    return finish_hex(context.get());
}

std::string sha256_hex(std::string_view bytes)
{
    const DigestContext context = new_context();
    if (!context) throw std::bad_alloc();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish_hex(context.get());
}

} // namespace qrn
