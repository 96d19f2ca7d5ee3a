#include "platform/fs.hpp"

// What both systems do alike through the standard library.
namespace qrn::platform {

IoResult<void> create_folders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error);
    return {};
}

} // namespace qrn::platform
