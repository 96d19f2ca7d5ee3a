/*
 * Opens the path as a regular file, refusing links unless asked, and reads at most `max_bytes`
 * bytes of it.
 */
#include "qrn-build/read_bounded.hpp"

#include "platform/file.hpp"

namespace qrn {

platform::IoResult<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                  bool follow_links)
{
    auto file = platform::File::open_read_regular(path, follow_links);
    if (!file) return std::unexpected(file.error());
    return file->read_all(max_bytes);
}

} // namespace qrn
