#include "qrn-cli/fsutil.hpp"

#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "qrn-cli/path_ops.hpp"

namespace qrn {
namespace {

constexpr std::size_t DIGEST_BUFFER_SIZE = 1 << 20;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string to_hex(const unsigned char* bytes, unsigned length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

platform::IoResult<void> write_temp(const std::filesystem::path& temp, std::string_view bytes)
{
    // A stale temporary of ours (same process ID) goes first; the exclusive
    // create then never writes through anything that was planted there.
    (void)platform::remove_file(temp);
    auto file = platform::File::create_exclusive(temp);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    if (auto synced = file->sync(); !synced) return synced;
    return file->close();
}

} // namespace

platform::IoResult<std::string> sha256_file(const std::filesystem::path& path)
{
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    std::vector<char> buffer(DIGEST_BUFFER_SIZE);
    for (;;) {
        auto n = file->read_some(buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), *n);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return to_hex(digest.data(), length);
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target)
{
    const std::string name = final_name(target).value_or("");
    const std::string temp_name = fmt::format(".{}.tmp-{}", name, platform::process_id());
    const auto parent = parent_of(target);
    return parent ? *parent / temp_name : std::filesystem::path(temp_name);
}

platform::IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes)
{
    const std::filesystem::path temp = atomic_temp_path(target);
    auto done = write_temp(temp, bytes);
    if (done) done = platform::rename_replacing(temp, target);
    if (!done) (void)platform::remove_file(temp);
    return done;
}

platform::IoResult<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes)
{
    auto file = platform::File::create_truncate_no_link(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write_all(bytes); !written) return written;
    return file->close();
}

} // namespace qrn
