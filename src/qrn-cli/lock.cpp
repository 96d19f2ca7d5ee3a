#include "qrn-cli/lock.hpp"

#include <fmt/format.h>

#include "platform/lock.hpp"
#include "platform/read_file.hpp"
#include "qrn-base/paths.hpp"

namespace qrn {

Result<RunLockGuard> acquire_run_lock(const std::filesystem::path& folder)
{
    const std::filesystem::path lock_path = folder / LOCK_FILE_NAME;
    auto file = platform::File::open_read_write_keep(lock_path);
    if (!file)
        return fail(fmt::format("ロックファイルを開けません: {}: {}", path_to_utf8(lock_path), os_error_text(file.error())));
    const auto outcome = platform::try_lock_exclusive(*file);
    if (!outcome)
        return fail(fmt::format("ロックを取れません: {}: {}", path_to_utf8(lock_path), os_error_text(outcome.error())));
    if (*outcome == platform::LockOutcome::held_elsewhere)
        return fail(fmt::format("別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): {}",
                                path_to_utf8(folder)));
    return RunLockGuard(std::move(*file));
}

} // namespace qrn
