#include <string_view>

#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform::windows {
namespace {

// Shorter paths reach every call as they are. CreateDirectoryW stops 12
// characters before MAX_PATH, to leave room for a short 8.3 name.
constexpr std::size_t SHORT_PATH = MAX_PATH - 12;

bool begins(const std::wstring& text, std::wstring_view prefix) { return text.starts_with(prefix); }

// The system's absolute form of the path, "." and ".." and "/" resolved as
// any call of the system resolves them; nullopt when it has none.
std::optional<std::wstring> full_path(const std::wstring& text)
{
    std::wstring full(text.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return std::nullopt;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

} // namespace

std::wstring system_path(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    // Verbatim and device paths go to the system untouched already.
    if (begins(text, L"\\\\?\\") || begins(text, L"\\\\.\\") || begins(text, L"\\??\\")) return text;
    // A relative path may still be long once the current folder is in front.
    if (text.size() < SHORT_PATH && is_absolute_path(path)) return text;
    const auto full = full_path(text);
    if (!full || full->size() < SHORT_PATH) return text;
    if (begins(*full, L"\\\\?\\") || begins(*full, L"\\\\.\\")) return *full;
    if (begins(*full, L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
    return L"\\\\?\\" + *full;
}

std::wstring without_verbatim_prefix(const std::wstring& path)
{
    if (begins(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (begins(path, L"\\\\?\\")) return path.substr(4);
    return path;
}

} // namespace qrn::platform::windows
