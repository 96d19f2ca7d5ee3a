#include "platform/user_folders.hpp"

#include <shlobj.h>

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {

IoResult<std::filesystem::path> home_folder()
{
    PWSTR text = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &text);
    std::filesystem::path folder;
    if (SUCCEEDED(result) && text != nullptr) folder = text;
    ::CoTaskMemFree(text);
    if (!is_absolute_path(folder)) return std::unexpected(make_error_code(PlatformErrc::no_home_folder));
    return folder;
}

// The user's temporary folder as the system names it (TMP, TEMP, else the
// profile's own), made when it is missing.
IoResult<std::filesystem::path> runtime_folder()
{
    std::wstring text(MAX_PATH + 1, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(text.size()), text.data());
    if (length > text.size()) {
        text.resize(length);
        length = ::GetTempPathW(static_cast<DWORD>(text.size()), text.data());
    }
    if (length == 0 || length > text.size()) return std::unexpected(windows::last_error());
    text.resize(length);
    // The answer ends in a separator; the folder's own name is wanted.
    std::filesystem::path folder = std::filesystem::path(text).parent_path();
    if (folder.empty()) folder = text;
    if (auto made = create_folders(folder); !made) return std::unexpected(made.error());
    return folder;
}

} // namespace qrn::platform
