#include "platform/io_result.hpp"

#include <memory>
#include <string_view>

#include <winternl.h>

#include "platform/path_text.hpp"
#include "platform/windows/system.hpp"

// The C++ library's system category asks for the message in the ANSI code
// page and shortens it: the text is taken here from the system in UTF-16,
// as every Windows program shows it.
namespace qrn::platform {
namespace {

struct LocalFreeText {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

class WindowsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    // The system's text for the code in the user's language, without the
    // line break that ends it.
    std::string message(int code) const override
    {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const std::unique_ptr<wchar_t, LocalFreeText> owned(text);
        if (length == 0 || text == nullptr) return "不明なエラー";
        std::wstring_view shown(text, length);
        while (!shown.empty() && (shown.back() == L'\r' || shown.back() == L'\n')) shown.remove_suffix(1);
        return path_utf8_bytes(std::filesystem::path(shown));
    }

    // What the program tells apart: the C++ library knows the file
    // system's codes, not those of sockets, time-outs or cancelling.
    std::error_condition default_error_condition(int code) const noexcept override
    {
        switch (code) {
        case ERROR_TIMEOUT:
        case WSAETIMEDOUT: return std::errc::timed_out;
        case WSAECONNREFUSED: return std::errc::connection_refused;
        case ERROR_CANCELLED: return std::errc::operation_canceled;
        default: return std::system_category().default_error_condition(code);
        }
    }
};

} // namespace

const std::error_category& os_error_category()
{
    static const WindowsCategory category;
    return category;
}

std::error_code os_error(int code) { return {code, os_error_category()}; }

std::error_code windows::error_of_status(LONG status) { return error_of(::RtlNtStatusToDosError(status)); }

// What the system's own calls say for the same condition. A condition
// without a row stays as it is: add its row when it is used here.
std::error_code os_error_for(std::errc condition)
{
    switch (condition) {
    // CreateFileW, DeleteFileW and MoveFileExW refuse a folder so.
    case std::errc::is_a_directory: return os_error(ERROR_ACCESS_DENIED);
    // RemoveDirectoryW refuses a file so, and a file opened as a folder is.
    case std::errc::not_a_directory: return os_error(ERROR_DIRECTORY);
    case std::errc::invalid_argument: return os_error(ERROR_INVALID_PARAMETER);
    case std::errc::bad_file_descriptor: return os_error(ERROR_INVALID_HANDLE);
    case std::errc::too_many_files_open: return os_error(ERROR_TOO_MANY_OPEN_FILES);
    case std::errc::timed_out: return os_error(ERROR_TIMEOUT);
    case std::errc::operation_canceled: return os_error(ERROR_CANCELLED);
    default: return std::make_error_code(condition);
    }
}

} // namespace qrn::platform
