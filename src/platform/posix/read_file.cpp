#include "platform/read_file.hpp"

#include <fmt/format.h>

#include "platform/file.hpp"

namespace qrn {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path)
{
    auto file = platform::File::open_read(path);
    if (!file) return std::unexpected(file.error());
    return file->read_all();
}

std::expected<std::string, std::error_code> read_file_no_link(const std::filesystem::path& path)
{
    auto file = platform::File::open_read_no_link(path);
    if (!file) return std::unexpected(file.error());
    return file->read_all();
}

std::string os_error_text(const std::error_code& error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return fmt::format("{} (os error {})", error.message(), error.value());
    return error.message();
}

} // namespace qrn
