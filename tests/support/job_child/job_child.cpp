// A Windows program for the tests of engine jobs, in three parts:
//
//   job_child parent FILE   starts itself as a grandchild ("wait"), writes
//                           "<own id> <grandchild id>\n" to FILE, then waits
//   job_child wait          waits a minute and ends
//   job_child holder NAME FILE
//                           joins the job NAME as another program would,
//                           writes "created\n" or "existing\n" to FILE, and
//                           holds it for a minute
//   job_child stop FILE     sends itself console events outside and inside a
//                           stop scope, writes what came of them to FILE and
//                           ends as a stopped program does
//   job_child lock LOCK FILE
//                           holds the lock file LOCK open as a start-up lock,
//                           writes "held\n" or "busy\n" to FILE, and holds it
//                           for a minute
//
// Files are written under another name and moved into place, so that a
// reader never sees half of one.

#include <filesystem>
#include <string>
#include <thread>

#include <windows.h>

#include "platform/exclusive_open.hpp"
#include "platform/process_job.hpp"
#include "platform/stop_request.hpp"
#include "platform/stop_wait.hpp"
#include "platform/windows/console_events.hpp"

namespace {

constexpr DWORD lifetime_ms = 60'000;

bool write_whole(const std::wstring& path, const std::string& text)
{
    const std::wstring part = path + L".part";
    const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    ::CloseHandle(file);
    return ok && ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int parent(const std::wstring& file)
{
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 3;
    std::wstring line = L"\"" + std::wstring(self) + L"\" wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION grandchild{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &grandchild))
        return 4;
    ::CloseHandle(grandchild.hThread);
    const std::string ids = std::to_string(::GetCurrentProcessId()) + " " + std::to_string(grandchild.dwProcessId) + "\n";
    if (!write_whole(file, ids)) return 5;
    ::WaitForSingleObject(grandchild.hProcess, lifetime_ms);
    return 0;
}

int holder(const std::wstring& name, const std::wstring& file)
{
    std::string narrow(name.begin(), name.end());
    auto job = qrn::platform::ProcessJob::open(narrow);
    if (!job) return 6;
    if (!write_whole(file, job->created() ? "created\n" : "existing\n")) return 7;
    ::Sleep(lifetime_ms);
    return 0;
}

int lock(const std::wstring& path, const std::wstring& file)
{
    auto held = qrn::platform::try_exclusive_open(std::filesystem::path(path));
    if (!held) return 8;
    if (!write_whole(file, *held ? "held\n" : "busy\n")) return 9;
    ::Sleep(lifetime_ms);
    return 0;
}

// The console's events as the console would send them: on a thread of
// their own. Wine cannot send them to a program.
bool console_event(DWORD event)
{
    bool handled = false;
    std::thread([&] { handled = qrn::platform::windows::console_event(event) != FALSE; }).join();
    return handled;
}

int stop(const std::wstring& file)
{
    const bool outside = console_event(CTRL_C_EVENT);
    std::string report = "outside " + std::to_string(outside) + " " +
                         std::to_string(qrn::platform::stop_request_signal()) + "\n";
    {
        const qrn::platform::StopSignalScope scope;
        const bool first = console_event(CTRL_BREAK_EVENT);
        const bool stopped = !qrn::platform::wait_unless_stopped(std::chrono::milliseconds(lifetime_ms),
                                                                 qrn::platform::stop_request_token());
        const bool second = console_event(CTRL_C_EVENT);
        report += "inside " + std::to_string(first) + " " + std::to_string(stopped) + " " + std::to_string(second) +
                  " " + std::to_string(qrn::platform::stop_request_signal()) + "\n";
    }
    if (!write_whole(file, report)) return 11;
    qrn::platform::end_by_stop_signal();
    return 12;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring part = argc > 1 ? argv[1] : L"";
    if (part == L"parent" && argc == 3) return parent(argv[2]);
    if (part == L"wait" && argc == 2) {
        ::Sleep(lifetime_ms);
        return 0;
    }
    if (part == L"holder" && argc == 4) return holder(argv[2], argv[3]);
    if (part == L"lock" && argc == 4) return lock(argv[2], argv[3]);
    if (part == L"stop" && argc == 3) return stop(argv[2]);
    return 2;
}
