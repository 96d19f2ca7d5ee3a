#include "platform/windows/suspended_start.hpp"

#include "platform/path_text.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform::windows {
namespace {

// A handle that closes itself.
struct Owned {
    explicit Owned(HANDLE owned) : handle(owned) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HANDLE handle;
};

HANDLE inheritable_null_device()
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                         nullptr);
}

// This program's standard input as a handle the child inherits; null when
// there is none.
HANDLE inheritable_input()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

IoResult<PROCESS_INFORMATION> start_suspended(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments)
{
    std::vector<std::wstring> wide_arguments;
    wide_arguments.reserve(arguments.size());
    for (const auto& argument : arguments) wide_arguments.push_back(utf8_to_path(argument).native());
    std::wstring line = command_line(program.native(), wide_arguments);

    const Owned null_device(inheritable_null_device());
    if (null_device.handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    const Owned input(inheritable_input());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = null_device.handle;
    startup.hStdError = null_device.handle;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &started)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        return std::unexpected(error_of(code));
    }
    return started;
}

} // namespace qrn::platform::windows
