#include "platform/exclusive_open.hpp"

#include "platform/lock.hpp"
#include "platform/lock_file.hpp"

namespace qrn::platform {

IoResult<std::optional<File>> try_exclusive_open(const std::filesystem::path& path)
{
    auto file = open_lock_file(path);
    if (!file) return std::unexpected(file.error());
    auto locked = try_lock_exclusive(*file);
    if (!locked) return std::unexpected(locked.error());
    if (*locked == LockOutcome::held_elsewhere) return std::optional<File>{};
    return std::optional<File>(std::move(*file));
}

} // namespace qrn::platform
