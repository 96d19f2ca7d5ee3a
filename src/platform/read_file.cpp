#include "platform/read_file.hpp"

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn {
namespace {

std::expected<std::string, std::error_code> read_regular(const std::filesystem::path& path, bool follow_links,
                                                         std::uint64_t max_bytes)
{
    auto file = platform::File::open_read_regular(path, follow_links);
    if (!file) return std::unexpected(file.error());
    return file->read_all(max_bytes);
}

} // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    return read_regular(path, true, max_bytes);
}

std::expected<std::string, std::error_code> read_file_no_link(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes)
{
    return read_regular(path, false, max_bytes);
}

std::string os_error_text(const std::error_code& error)
{
    if (error.category() == platform::os_error_category() || error.category() == std::system_category() ||
        error.category() == std::generic_category())
        return fmt::format("{} (os error {})", error.message(), error.value());
    return error.message();
}

} // namespace qrn
