#include "platform/browser.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/file_url.hpp"
#include "platform/path_text.hpp"
#include "platform/read_file.hpp"
#include "platform/windows/browser_command.hpp"
#include "platform/windows/spawn.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform {

namespace windows {

namespace {

bool is_hex_digit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

bool is_plain_url_character(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.' || c == L'_' || c == L'~' || c == L'/' || c == L':' || c >= 0x80;
}

} // namespace

std::optional<std::wstring> browser_command_line(std::wstring_view cmd, std::wstring_view target)
{
    if (target.empty() || target.front() == L'/' || target.front() == L'-') return std::nullopt;
    std::wstring line = L"\"";
    line += cmd;
    line += L"\" /C start \"\" ";
    for (std::size_t i = 0; i < target.size(); ++i) {
        const wchar_t c = target[i];
        if (is_plain_url_character(c)) {
            line += c;
        } else if (c == L'%' && i + 2 < target.size() && is_hex_digit(target[i + 1]) && is_hex_digit(target[i + 2])) {
            line += L"%^";
        } else {
            return std::nullopt;
        }
    }
    return line;
}

} // namespace windows

namespace {

using windows::last_error;

std::wstring system_cmd()
{
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    folder.resize(length < folder.size() ? length : 0);
    return folder + L"\\cmd.exe";
}

// Starts the program with every standard stream on the null device and no
// window. The child's process handle, to wait for.
IoResult<windows::UniqueHandle> start_without_streams(const std::wstring& program, std::wstring line)
{
    const windows::UniqueHandle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                   nullptr));
    if (!null) return std::unexpected(last_error());
    auto child = windows::start_process(program, std::move(line), nullptr, {null.get(), null.get(), null.get()},
                                        CREATE_NO_WINDOW);
    if (!child) return std::unexpected(child.error());
    return std::move(child->process);
}

BrowserFailure not_started(std::error_code error) { return {BrowserFailure::Kind::not_started, error, {}}; }

} // namespace

std::expected<void, BrowserFailure> windows::run_opener(const std::wstring& program, std::wstring line,
                                                        std::chrono::milliseconds wait_limit)
{
    auto process = start_without_streams(program, std::move(line));
    if (!process) return std::unexpected(not_started(process.error()));
    const auto millis = static_cast<DWORD>(std::clamp<std::int64_t>(wait_limit.count(), 0, INFINITE - 1));
    const DWORD waited = ::WaitForSingleObject(process->get(), millis);
    DWORD code = 0;
    const bool ended = waited == WAIT_OBJECT_0 && ::GetExitCodeProcess(process->get(), &code);
    const auto error = last_error();
    if (waited == WAIT_TIMEOUT) return std::unexpected(BrowserFailure{BrowserFailure::Kind::timed_out, {}, {}});
    if (!ended) return std::unexpected(not_started(error));
    if (code != 0)
        return std::unexpected(
            BrowserFailure{BrowserFailure::Kind::failed, {}, {ExitStatus::Kind::exited, static_cast<int>(code)}});
    return {};
}

std::expected<void, BrowserFailure> open_in_browser(std::string_view url, std::chrono::milliseconds wait_limit)
{
    const std::wstring cmd = system_cmd();
    auto line = windows::browser_command_line(cmd, utf8_to_path(url).native());
    if (!line) return std::unexpected(not_started(os_error_for(std::errc::invalid_argument)));
    return windows::run_opener(cmd, std::move(*line), wait_limit);
}

std::string browser_failure_text(const BrowserFailure& failure)
{
    switch (failure.kind) {
    case BrowserFailure::Kind::not_started: return os_error_text(failure.error);
    case BrowserFailure::Kind::failed: return exit_status_text(failure.status);
    case BrowserFailure::Kind::timed_out: return "cmd が時間内に終わりませんでした";
    }
    return {};
}

// The shell reads escapes in a file URL as bytes of the system's code page,
// not of UTF-8: characters beyond ASCII are given as they are, which it
// and the browsers read as the characters.
std::string file_url(const std::filesystem::path& file)
{
    std::string text = path_utf8_bytes(file);
    std::ranges::replace(text, '\\', '/');
    return file_url_of_text(text, NonAscii::kept);
}

} // namespace qrn::platform
