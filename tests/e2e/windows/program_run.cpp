#include "program_run.hpp"

#include <windows.h>

#include <stdexcept>

#include "platform/path_text.hpp"
#include "platform/windows/command_line.hpp"

namespace qrn::testing {

namespace {

// A handle the child inherits, closed with the value.
class Inherited {
public:
    Inherited(const std::filesystem::path& path, DWORD access, DWORD disposition)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle_ = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a stream file of the run");
    }
    Inherited(const Inherited&) = delete;
    Inherited& operator=(const Inherited&) = delete;
    ~Inherited() { ::CloseHandle(handle_); }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace

StartedProgram::StartedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& working_folder)
{
    // The child has copies of its own: these close once it has started.
    const Inherited in(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const Inherited out(streams_ / "out", GENERIC_WRITE, CREATE_ALWAYS);
    const Inherited err(streams_ / "err", GENERIC_WRITE, CREATE_ALWAYS);
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(platform::utf8_to_path(arg).native());
    std::wstring line = platform::windows::command_line(program.native(), wide);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                          working_folder.c_str(), &startup, &process))
        throw std::runtime_error("cannot start " + platform::path_utf8_bytes(program));
    ::CloseHandle(process.hThread);
    process_ = process.hProcess;
}

StartedProgram::~StartedProgram()
{
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
}

bool StartedProgram::running() const
{
    return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

ProgramRun StartedProgram::wait(std::chrono::seconds limit)
{
    ProgramRun run;
    if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count() * 1000)) == WAIT_TIMEOUT) {
        run.timed_out = true;
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
    }
    ::GetExitCodeProcess(process_, &run.exit_code);
    ::CloseHandle(process_);
    process_ = nullptr;
    run.out = read_file(streams_ / "out");
    run.err = read_file(streams_ / "err");
    return run;
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_folder, std::chrono::seconds limit)
{
    return StartedProgram(program, args, working_folder).wait(limit);
}

} // namespace qrn::testing
