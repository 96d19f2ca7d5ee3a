#include "qrn-cli/lock.hpp"

#include <fmt/format.h>

#include "platform/lock.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {

Result<RunLockGuard> acquire_run_lock(const std::filesystem::path& folder)
{
    const std::filesystem::path lock_path = folder / LOCK_FILE_NAME;
    auto file = platform::File::open_read_write_keep(lock_path);
    if (!file) return fail(Error::from_io(file.error()).context(path_to_utf8(lock_path)).context("ロックファイルを開けません"));
    const auto outcome = platform::try_lock_exclusive(*file);
    if (!outcome) return fail(Error::from_io(outcome.error()).context(path_to_utf8(lock_path)).context("ロックを取れません"));
    if (*outcome == platform::LockOutcome::held_elsewhere)
        return fail(ErrorKind::Refused, fmt::format("別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): {}",
                                                    path_to_utf8(folder)));
    return RunLockGuard(std::move(*file));
}

} // namespace qrn
