#include "qrn-cli/lock.hpp"

#include <fmt/format.h>

#include "qrn-base/paths.hpp"

namespace qrn {

Result<RunLockGuard> acquire_run_lock(const std::filesystem::path& folder)
{
    return lock_folder(folder, LOCK_FILE_NAME,
                       fmt::format("別の quorvane が実行中です(同じ台本フォルダで同時に実行できません): {}", path_to_utf8(folder)));
}

} // namespace qrn
