#include "platform/posix/stop_signals.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <signal.h>
#include <sys/file.h>

#include "platform/posix/group_record.hpp"

namespace qrn::platform {
namespace {

constexpr int max_held = 64;
constexpr int stop_signals[] = {SIGINT, SIGTERM};

// Each slot holds a descriptor plus one, so that the zero of static storage
// means an empty slot.
std::atomic<int> held_slots[max_held];
std::mutex registry_mutex;
int held_count = 0;
bool installed[2] = {false, false};

// Runs inside the handler: only calls that are safe there.
void end_held_groups()
{
    group_record::List list;
    for (auto& slot : held_slots) {
        const int fd = slot.load() - 1;
        if (fd < 0) continue;
        // Exclusive only when no other program holds the record.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) group_record::read_entries(fd, list);
    }
    if (list.count == 0) return;
    group_record::signal_groups(list, SIGTERM);
    for (int waited = 0; waited < 2000 && group_record::any_group_exists(list); waited += 20)
        group_record::sleep_milliseconds(20);
    group_record::signal_groups(list, SIGKILL);
}

extern "C" void on_stop_signal(int signal)
{
    const int saved_errno = errno;
    end_held_groups();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Delivered once the handler returns, with the default action now.
    ::raise(signal);
    errno = saved_errno;
}

void install()
{
    for (int i = 0; i < 2; ++i) {
        struct sigaction old {};
        if (::sigaction(stop_signals[i], nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        ::sigemptyset(&action.sa_mask);
        for (const int blocked : stop_signals) ::sigaddset(&action.sa_mask, blocked);
        installed[i] = ::sigaction(stop_signals[i], &action, nullptr) == 0;
    }
}

void uninstall()
{
    for (int i = 0; i < 2; ++i) {
        if (!installed[i]) continue;
        installed[i] = false;
        struct sigaction current {};
        // A handler set by someone else since then stays.
        if (::sigaction(stop_signals[i], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != on_stop_signal)
            continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(stop_signals[i], &action, nullptr);
    }
}

} // namespace

void hold_for_stop_signals(int fd)
{
    const std::lock_guard lock(registry_mutex);
    for (auto& slot : held_slots) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, fd + 1)) {
            if (held_count++ == 0) install();
            return;
        }
    }
}

void drop_from_stop_signals(int fd)
{
    const std::lock_guard lock(registry_mutex);
    for (auto& slot : held_slots) {
        int expected = fd + 1;
        if (slot.compare_exchange_strong(expected, 0)) {
            if (--held_count == 0) uninstall();
            return;
        }
    }
}

} // namespace qrn::platform
