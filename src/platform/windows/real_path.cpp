#include <cwctype>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system.hpp"

// The system's final path of an open entry. Where it refuses one (Wine
// answers every path longer than MAX_PATH with ERROR_MORE_DATA, whatever the
// buffer; some drives have no name the query knows), the entry's name on its
// volume stands behind the root of the path as asked, and counts once it
// opens as the very same file.
namespace qrn::platform {
namespace {

using windows::last_error;
using windows::UniqueHandle;

IoResult<std::wstring> final_path(HANDLE handle)
{
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::unexpected(last_error());
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
}

// The name of the open entry from the root of its volume (\folder\file); on
// a share it may begin with the server and the share.
IoResult<std::wstring> name_on_volume(HANDLE handle)
{
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    for (;;) {
        auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
        if (::GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size())))
            return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
        const DWORD error = ::GetLastError();
        if (error != ERROR_MORE_DATA || buffer.size() > 1U << 20) return std::unexpected(windows::error_of(error));
        buffer.resize(buffer.size() * 2);
    }
}

// The volume's root at the front of an absolute path: C: (its letter in
// capitals, as the system writes it) or \\server\share; empty for others.
std::wstring volume_root(const std::wstring& asked)
{
    const std::wstring path = windows::without_verbatim_prefix(asked);
    if (path.size() >= 2 && path[1] == L':') return {static_cast<wchar_t>(std::towupper(path[0])), L':'};
    if (!path.starts_with(L"\\\\")) return {};
    const auto server_end = path.find(L'\\', 2);
    if (server_end == std::wstring::npos || server_end == 2) return {};
    const auto share_end = path.find(L'\\', server_end + 1);
    return path.substr(0, share_end);
}

std::wstring verbatim(const std::wstring& path)
{
    return path.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
}

bool is_same_file(const std::wstring& path, const windows::FileIdentity& identity)
{
    const UniqueHandle other(windows::open_for_attributes(path, true));
    if (!other) return false;
    const auto found = windows::identity_of(other.get());
    return found && *found == identity;
}

std::optional<std::wstring> path_by_name_on_volume(HANDLE handle, const std::filesystem::path& asked)
{
    const auto name = name_on_volume(handle);
    const auto identity = windows::identity_of(handle);
    const auto absolute = absolute_path(asked);
    if (!name || !identity || !absolute || !name->starts_with(L'\\')) return std::nullopt;
    const std::wstring root = volume_root(absolute->native());
    if (root.empty()) return std::nullopt;
    std::vector<std::wstring> candidates{root + *name};
    // On a share the name may begin with the server and the share.
    if (root.starts_with(L"\\\\")) candidates.push_back(L"\\" + *name);
    for (const std::wstring& candidate : candidates)
        if (is_same_file(verbatim(candidate), *identity)) return verbatim(candidate);
    return std::nullopt;
}

} // namespace

IoResult<std::filesystem::path> real_path(const std::filesystem::path& path)
{
    const UniqueHandle handle(windows::open_for_attributes(path, true));
    if (!handle) return std::unexpected(last_error());
    const auto text = final_path(handle.get());
    if (text) return std::filesystem::path(*text);
    if (const auto found = path_by_name_on_volume(handle.get(), path)) return std::filesystem::path(*found);
    // The query's own reason, when the name on the volume leads nowhere either.
    return std::unexpected(text.error());
}

} // namespace qrn::platform
