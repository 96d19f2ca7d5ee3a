#include "platform/console.hpp"

#include <string>

#include "platform/windows/system.hpp"

namespace qrn::platform {
namespace {

// A console is written as UTF-16 through its own interface; anything else
// (a file, a pipe) gets the UTF-8 bytes. A failing write is ignored.
void write_to(DWORD which, std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
        text.remove_prefix(written);
    }
}

} // namespace

void write_stdout(std::string_view text) { write_to(STD_OUTPUT_HANDLE, text); }

void write_stderr(std::string_view text) { write_to(STD_ERROR_HANDLE, text); }

// Windows ends no process for a closed pipe: the write fails and says so.
void ignore_write_signals() {}

} // namespace qrn::platform
