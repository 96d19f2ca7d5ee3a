#include "platform/path_search.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/search_path_rules.hpp"

namespace qrn::platform {

namespace search_rules {

// Entries end at a ';' outside double quotes; the quotes themselves go, so
// a folder whose name holds a ';' can be written between them.
std::vector<std::string> folders(std::string_view search_path)
{
    std::vector<std::string> entries(1);
    bool quoted = false;
    for (const char c : search_path) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) entries.emplace_back();
        else entries.back() += c;
    }
    return entries;
}

bool is_bare_name(std::string_view name)
{
    return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The folders Windows itself searches after the program's own.
std::string default_search_path()
{
    wchar_t system[MAX_PATH];
    wchar_t windows[MAX_PATH];
    const UINT system_length = ::GetSystemDirectoryW(system, MAX_PATH);
    const UINT windows_length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    std::string path;
    if (system_length > 0 && system_length < MAX_PATH) path += path_utf8_bytes(std::wstring(system, system_length));
    path += ';';
    if (windows_length > 0 && windows_length < MAX_PATH) path += path_utf8_bytes(std::wstring(windows, windows_length));
    return path;
}

std::vector<std::string> default_extensions() { return {".EXE"}; }

} // namespace search_rules

bool is_file(const std::filesystem::path& path) { return platform::is_regular_file(path); }

// Windows asks no permission to run beyond reading the file.
bool is_runnable_file(const std::filesystem::path& path) { return is_file(path); }

} // namespace qrn::platform
