/*
 * Opens or creates the lock file and takes an exclusive lock on it without waiting; on success the
 * open file moves into the returned FolderLock, which holds the lock.
 */
#include "qrn-base/folder_lock.hpp"

#include "platform/lock.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {

Result<FolderLock> lock_folder(const std::filesystem::path& folder, std::string_view file_name, std::string busy)
{
    const std::filesystem::path lock_path = folder / file_name;
    auto file = platform::File::open_read_write_keep(lock_path);
    if (!file) return fail(Error::from_io(file.error()).context(path_to_utf8(lock_path)).context("ロックファイルを開けません"));
    const auto outcome = platform::try_lock_exclusive(*file);
    if (!outcome) return fail(Error::from_io(outcome.error()).context(path_to_utf8(lock_path)).context("ロックを取れません"));
    // Only a lock held elsewhere becomes the caller's busy error; the file opened here is not
    // kept.
    if (*outcome == platform::LockOutcome::held_elsewhere) return fail(ErrorKind::Refused, std::move(busy));
    return FolderLock(std::move(*file));
}

} // namespace qrn
