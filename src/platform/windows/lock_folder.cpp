#include "platform/lock_folder.hpp"

#include <string>

#include "platform/windows/system.hpp"

namespace qrn::platform {

IoResult<std::filesystem::path> user_lock_folder()
{
    std::wstring folder(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
        if (length == 0) return std::unexpected(windows::last_error());
        if (length < folder.size()) {
            folder.resize(length);
            break;
        }
        folder.resize(length + 1);
    }
    // The query ends with a separator; a path of ours does not.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return std::filesystem::path(std::move(folder));
}

} // namespace qrn::platform
