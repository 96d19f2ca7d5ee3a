#include "platform/environment.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/path_text.hpp"

namespace qrn::platform {

// Read from the wide environment, which the C runtime's narrow copy of
// the start may no longer match and which holds what no code page can.
std::optional<std::string> environment_variable(std::string_view name)
{
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return std::nullopt;
    const std::wstring wide_name = utf8_to_path(name).native();
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small: the length asked for counts the closing NUL.
        if (length >= value.size()) {
            value.resize(length);
            continue;
        }
        value.resize(length);
        return path_utf8_bytes(std::filesystem::path(std::move(value)));
    }
}

std::vector<std::string> program_arguments(int, char**)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(path_utf8_bytes(std::filesystem::path(wide[i])));
    ::LocalFree(wide);
    return args;
}

} // namespace qrn::platform
