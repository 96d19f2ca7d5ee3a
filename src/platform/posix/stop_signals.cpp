#include "platform/posix/stop_signals.hpp"
#include "platform/stop_request.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/group_record.hpp"

namespace qrn::platform {
namespace {

constexpr int max_held = 64;
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int signal_count = static_cast<int>(std::size(stop_signals));
// What the watcher reads: a signal came, or the last scope closed.
constexpr char wake_stop = 's';
constexpr char wake_quit = 'q';

// Each slot holds a descriptor plus one, so that the zero of static storage
// means an empty slot.
std::atomic<int> held_slots[max_held];
std::atomic<int> open_scopes{0};
std::atomic<int> caught_signal{0};
std::atomic<int> wake_fd{-1};

std::mutex registry_mutex;
int held_count = 0;
int scope_count = 0;
bool installed[signal_count] = {};
std::stop_source stop_source;
std::jthread watcher;
int watcher_read_fd = -1;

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
    // Found before any signal, while the parent links still hold.
    group_record::Family family;
    group_record::find_family(list, family);
    group_record::signal_groups(list, SIGTERM);
    group_record::signal_family(family, SIGTERM);
    for (int waited = 0; waited < 2000 && (group_record::any_group_exists(list) || group_record::any_family_living(family));
         waited += 20)
        group_record::sleep_milliseconds(20);
    group_record::signal_groups(list, SIGKILL);
    group_record::signal_family(family, SIGKILL);
}

void end_now(int signal)
{
    end_held_groups();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Delivered once the handler returns, with the default action now.
    ::raise(signal);
}

extern "C" void on_stop_signal(int signal)
{
    const int saved_errno = errno;
    int none = 0;
    const int fd = wake_fd.load();
    if (open_scopes.load() > 0 && fd >= 0 && caught_signal.compare_exchange_strong(none, signal)) {
        (void)!::write(fd, &wake_stop, 1);
    } else {
        end_now(signal);
    }
    errno = saved_errno;
}

// The stop source is requested here, outside the handler, where its
// callbacks may take locks.
void watch(int fd)
{
    for (;;) {
        char byte = 0;
        const auto got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == wake_quit) return;
        stop_source.request_stop();
    }
}

void install()
{
    for (int i = 0; i < signal_count; ++i) {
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
    for (int i = 0; i < signal_count; ++i) {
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

// Under registry_mutex: the handlers stay while anything needs them.
void users_changed(int before)
{
    const int now = held_count + scope_count;
    if (before == 0 && now > 0) install();
    if (before > 0 && now == 0) uninstall();
}

void start_watcher()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    watcher_read_fd = fds[0];
    watcher = std::jthread([fd = fds[0]] { watch(fd); });
    wake_fd.store(fds[1]);
}

void stop_watcher()
{
    const int fd = wake_fd.exchange(-1);
    if (fd < 0) return;
    (void)!::write(fd, &wake_quit, 1);
    watcher.join();
    ::close(fd);
    ::close(watcher_read_fd);
    watcher_read_fd = -1;
}

} // namespace

StopSignalScope::StopSignalScope()
{
    const std::lock_guard lock(registry_mutex);
    const int before = held_count + scope_count;
    if (scope_count++ == 0) start_watcher();
    open_scopes.store(scope_count);
    users_changed(before);
}

StopSignalScope::~StopSignalScope()
{
    const std::lock_guard lock(registry_mutex);
    const int before = held_count + scope_count;
    open_scopes.store(--scope_count);
    if (scope_count == 0) stop_watcher();
    users_changed(before);
}

std::stop_token stop_request_token() { return stop_source.get_token(); }

int stop_request_signal() { return caught_signal.load(); }

void end_by_stop_signal()
{
    const int signal = caught_signal.load();
    if (signal == 0) return;
    end_held_groups();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void hold_for_stop_signals(int fd)
{
    const std::lock_guard lock(registry_mutex);
    for (auto& slot : held_slots) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, fd + 1)) {
            const int before = held_count + scope_count;
            ++held_count;
            users_changed(before);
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
            const int before = held_count + scope_count;
            --held_count;
            users_changed(before);
            return;
        }
    }
}

} // namespace qrn::platform
