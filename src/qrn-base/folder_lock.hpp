#pragma once
// An exclusive lock that keeps other runs of the tool out of a folder: the
// system's lock on an empty file of the folder, created when missing and
// never written or removed. The system lets go when the file closes, also
// when a run ends abnormally, so a crashed run never leaves it behind.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "qrn-base/error.hpp"

namespace qrn {

// Holds the lock while it lives.
class FolderLock {
public:
    explicit FolderLock(platform::File file) : file_(std::move(file)) {}

private:
    platform::File file_;
};

// Locks the file `file_name` of the folder without waiting. A lock held
// elsewhere (another program, or another open file of this one) is the error
// `busy` of kind Refused; otherwise "ロックファイルを開けません: {}: {}" or
// "ロックを取れません: {}: {}" with the lock file and the system's error.
Result<FolderLock> lock_folder(const std::filesystem::path& folder, std::string_view file_name, std::string busy);

} // namespace qrn
