#include "platform/stop_request.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "platform/windows/console_events.hpp"

// Console events stand for the signals of other systems: Ctrl+C for an
// interrupt, Ctrl+Break for a break, closing the console for a termination
// request. Outside every scope the system's own handling stands: the
// program ends, and its handles close with it, so the Job Objects it held
// last end what they hold.

namespace qrn::platform {
namespace {

std::mutex registry_mutex;
int scope_count = 0;
std::atomic<int> open_scopes{0};
std::atomic<int> caught_signal{0};
std::stop_source stop_source;

int signal_of(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    case CTRL_CLOSE_EVENT: return SIGTERM;
    default: return 0;
    }
}

} // namespace

// Runs on a thread of its own that the system starts, so it may take locks.
BOOL WINAPI windows::console_event(DWORD event)
{
    const int signal = signal_of(event);
    int none = 0;
    // A second event while the first is handled takes the system's way.
    if (signal == 0 || open_scopes.load() == 0 || !caught_signal.compare_exchange_strong(none, signal)) return FALSE;
    stop_source.request_stop();
    // Returning from a close ends the program at once; it is given until
    // the system's own deadline to put its work in order.
    if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

StopSignalScope::StopSignalScope()
{
    const std::lock_guard lock(registry_mutex);
    if (scope_count++ == 0) (void)::SetConsoleCtrlHandler(windows::console_event, TRUE);
    open_scopes.store(scope_count);
}

StopSignalScope::~StopSignalScope()
{
    const std::lock_guard lock(registry_mutex);
    open_scopes.store(--scope_count);
    if (scope_count == 0) (void)::SetConsoleCtrlHandler(windows::console_event, FALSE);
}

std::stop_token stop_request_token() { return stop_source.get_token(); }

int stop_request_signal() { return caught_signal.load(); }

void end_by_stop_signal()
{
    if (caught_signal.load() == 0) return;
    std::fflush(nullptr);
    // What an interrupted console program ends with.
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace qrn::platform
