#include "platform/path_text.hpp"

#include <windows.h>

#include "platform/windows/system.hpp"

namespace qrn::platform {

// The system's converters put U+FFFD for what cannot be converted when no
// error flag is given.
std::string path_utf8_bytes(const std::filesystem::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::filesystem::path utf8_to_path(std::string_view text)
{
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return std::filesystem::path(std::move(wide));
}

bool is_absolute_path(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    const auto separator = [&](std::size_t at) { return at < text.size() && (text[at] == L'\\' || text[at] == L'/'); };
    // Two separators begin a share, a verbatim or a device path.
    if (separator(0) && separator(1)) return true;
    const bool drive = text.size() >= 2 && text[1] == L':' &&
                       ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
    return drive && separator(2);
}

IoResult<std::filesystem::path> absolute_path(const std::filesystem::path& path)
{
    if (is_absolute_path(path)) return path;
    // The system's call fails on it without saying why.
    if (path.empty()) return std::unexpected(os_error_for(std::errc::invalid_argument));
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(text.size()), text.data(), nullptr);
        if (length == 0) return std::unexpected(windows::last_error());
        if (length < text.size()) {
            text.resize(length);
            return std::filesystem::path(std::move(text));
        }
        text.resize(length);
    }
}

} // namespace qrn::platform
