#include "platform/file.hpp"

#include <utility>

// What files do alike on every system, on top of the system's own calls.
namespace qrn::platform {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() { (void)close(); }

IoResult<std::string> File::read_all() { return read_all(UINT64_MAX); }

IoResult<std::string> File::read_all(std::uint64_t max_bytes)
{
    std::string data;
    // The size of a regular file is only a hint: it may change while we read.
    // Other files tell none.
    if (auto hint = regular_size(); hint && *hint > 0) {
        if (*hint > max_bytes) return std::unexpected(make_error_code(PlatformErrc::too_large));
        data.reserve(static_cast<std::size_t>(*hint));
    }
    char buffer[65536];
    for (;;) {
        auto n = read_some(buffer, sizeof buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return data;
        if (*n > max_bytes - data.size()) return std::unexpected(make_error_code(PlatformErrc::too_large));
        data.append(buffer, *n);
    }
}

IoResult<std::optional<unsigned char>> File::last_byte()
{
    auto length = size();
    if (!length) return std::unexpected(length.error());
    if (*length == 0) return std::optional<unsigned char>{};
    char byte = 0;
    auto n = read_at(&byte, 1, *length - 1);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::optional<unsigned char>{};
    return std::optional<unsigned char>{static_cast<unsigned char>(byte)};
}

} // namespace qrn::platform
