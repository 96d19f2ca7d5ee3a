#include "system_errors.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <system_error>
#endif

namespace qrn::testing {

#ifdef _WIN32

// The system's message as a Windows program shows it: without the line
// break it ends with, in UTF-8; the program's own words when the system has none.
std::string system_error_message(int code)
{
    wchar_t text[2048];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    static_cast<DWORD>(code), 0, text, 2048, nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    std::string message = "不明なエラー";
    if (length > 0) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.assign(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr, nullptr);
    }
    return message;
}

#else

std::string system_error_message(int code) { return std::system_category().message(code); }

#endif

std::string system_error_text(int code) { return system_error_message(code) + " (os error " + std::to_string(code) + ")"; }

} // namespace qrn::testing
