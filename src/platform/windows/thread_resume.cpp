#include "platform/windows/thread_resume.hpp"

#include <optional>
#include <system_error>

#include <tlhelp32.h>

#include "platform/windows/system.hpp"

namespace qrn::platform::windows {
namespace {

// One thread of the process: whether it was resumed; `error` keeps why not.
bool resume_thread(DWORD thread_id, std::optional<std::error_code>& error)
{
    const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id);
    if (thread == nullptr) {
        error = last_error();
        return false;
    }
    const bool resumed = ::ResumeThread(thread) != static_cast<DWORD>(-1);
    if (!resumed) error = last_error();
    ::CloseHandle(thread);
    return resumed;
}

} // namespace

IoResult<void> resume_process_threads(DWORD process_id)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t resumed = 0;
    std::optional<std::error_code> error;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process_id && resume_thread(entry.th32ThreadID, error)) ++resumed;
    }
    ::CloseHandle(snapshot);
    if (resumed > 0) return {};
    return std::unexpected(error.value_or(make_error_code(PlatformErrc::no_threads)));
}

} // namespace qrn::platform::windows
