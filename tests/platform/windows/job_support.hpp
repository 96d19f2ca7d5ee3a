#pragma once
// The Windows child of the job tests (tests/support/job_child) and looking
// at processes from outside.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "../../support/temp_dir.hpp"
#include "platform/process_job.hpp"
#include "../../support/built_paths.hpp"

namespace qrn::testing {

inline std::filesystem::path job_child_path() { return std::filesystem::path(built::job_child).make_preferred(); }

// The child, started and running, in no job.
inline platform::JobChild start_job_child(const std::vector<std::string>& arguments)
{
    auto child = platform::JobChild::start(job_child_path(), arguments);
    if (!child || !child->resume()) std::abort();
    return std::move(*child);
}

// Waits a while until a file that a child writes whole is there.
inline std::string wait_for_written(const std::filesystem::path& path)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return read_file(path);
}

// Whether the process still runs after `wait`.
inline bool runs_after(DWORD id, std::chrono::milliseconds wait)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool running = ::WaitForSingleObject(process, static_cast<DWORD>(wait.count())) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

// Ending is asynchronous: a generous bound for it.
inline bool ends_soon(DWORD id) { return !runs_after(id, std::chrono::seconds(20)); }

// An environment variable of the process set for one test.
class ScopedVariable {
public:
    ScopedVariable(std::wstring name, const std::filesystem::path& value) : name_(std::move(name))
    {
        std::wstring old(32768, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old.data(), static_cast<DWORD>(old.size()));
        if (length > 0 && length < old.size()) old_ = old.substr(0, length);
        ::SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), old_.empty() ? nullptr : old_.c_str()); }

private:
    std::wstring name_;
    std::wstring old_;
};

// Ends whatever a test leaves behind.
inline void end_process(DWORD id)
{
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return;
    (void)::TerminateProcess(process, 1);
    ::CloseHandle(process);
}

} // namespace qrn::testing
