#include "platform/shared_groups.hpp"

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <memory>
#include <thread>
#include <utility>

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/lock_file.hpp"
#include "platform/posix/group_record.hpp"
#include "platform/posix/stop_signals.hpp"

namespace qrn::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds poll_interval{20};

std::error_code last_error() { return {errno, std::system_category()}; }

int flock_retrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The process group and state of a process from its status line; false
// when it is gone or cannot be read.
bool read_group_and_state(std::string_view pid, int& group, char& state)
{
    const std::string path = "/proc/" + std::string(pid) + "/stat";
    auto file = File::open_read(path);
    if (!file) return false;
    char text[512];
    auto n = file->read_some(text, sizeof text);
    if (!n || *n == 0) return false;
    const std::string_view line(text, *n);
    const auto close = line.rfind(')');
    // ") S ppid pgrp": the state two bytes after the parenthesis, then two fields.
    if (close == std::string_view::npos || close + 2 >= line.size()) return false;
    state = line[close + 2];
    std::size_t at = close + 3;
    for (int skipped = 0; skipped < 2; ++skipped) {
        at = line.find(' ', at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return std::from_chars(line.data() + at, line.data() + line.size(), group).ec == std::errc{};
}

// Whether a process of the group still runs; ended ones that their parent
// has not reaped yet do not count.
bool has_living_member(int group)
{
    if (::kill(-group, 0) != 0 && errno != EPERM) return false;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return true;
    bool living = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        int member_group = 0;
        char state = 0;
        if (read_group_and_state(name, member_group, state) && member_group == group && state != 'Z' && state != 'X') {
            living = true;
            break;
        }
    }
    ::closedir(folder);
    return living;
}

bool any_living(const group_record::List& list, const group_record::Family& family)
{
    (void)group_record::any_group_exists(list); // reaps our own ended leaders
    for (int i = 0; i < list.count; ++i)
        if (group_record::still_ours(list.entries[i]) && has_living_member(list.entries[i].group)) return true;
    return group_record::any_family_living(family);
}

void wait_until_gone(const group_record::List& list, const group_record::Family& family,
                     std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (any_living(list, family) && Clock::now() < deadline) std::this_thread::sleep_for(poll_interval);
}

void signal_all(const group_record::List& list, const group_record::Family& family, int signal)
{
    group_record::signal_groups(list, signal);
    group_record::signal_family(family, signal);
}

// Ends the groups the record lists, with every process descended from
// them: SIGTERM, SIGKILL to what still lives after `grace`, then up to
// `kill_wait` for it to go. What still lives then: groups by their id, and
// processes that had left them by their own.
std::vector<ProcessId> end_recorded(int fd, std::chrono::milliseconds grace, std::chrono::milliseconds kill_wait)
{
    std::vector<ProcessId> still_running;
    group_record::List list;
    group_record::read_entries(fd, list);
    if (list.count == 0) return still_running;
    // Before any signal: a process whose parent has ended has lost its link.
    auto family = std::make_unique<group_record::Family>();
    group_record::find_family(list, *family);
    signal_all(list, *family, SIGTERM);
    wait_until_gone(list, *family, grace);
    if (any_living(list, *family)) {
        signal_all(list, *family, SIGKILL);
        wait_until_gone(list, *family, kill_wait);
    }
    for (int i = 0; i < list.count; ++i) {
        const auto& entry = list.entries[i];
        if (group_record::still_ours(entry) && has_living_member(entry.group)) still_running.push_back(entry.group);
    }
    for (int i = 0; i < family->count; ++i)
        if (group_record::still_living(family->members[i])) still_running.push_back(family->members[i].group);
    return still_running;
}

} // namespace

SharedGroups::SharedGroups(File file, bool created) : file_(std::move(file)), created_(created) {}

SharedGroups::SharedGroups(SharedGroups&& other) noexcept
    : file_(std::move(other.file_)), created_(std::exchange(other.created_, false))
{
}

SharedGroups& SharedGroups::operator=(SharedGroups&& other) noexcept
{
    if (this != &other) {
        if (file_.is_open()) leave(default_grace, default_kill_wait);
        file_ = std::move(other.file_);
        created_ = std::exchange(other.created_, false);
    }
    return *this;
}

SharedGroups::~SharedGroups()
{
    if (file_.is_open()) leave(default_grace, default_kill_wait);
}

IoResult<SharedGroups> SharedGroups::join(const std::filesystem::path& record, std::chrono::milliseconds wait_limit)
{
    auto file = open_lock_file(record);
    if (!file) return std::unexpected(file.error());
    const int fd = file->native_handle();
    const auto deadline = Clock::now() + wait_limit;
    for (;;) {
        if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
            // No other holder: the groups the record lists were left by
            // holders that died without letting go (killed, out of memory).
            // Nobody else would ever end them.
            (void)end_recorded(fd, default_grace, default_kill_wait);
            if (::ftruncate(fd, 0) != 0) return std::unexpected(last_error());
            // Not atomic: a program that slips in between finds the record
            // empty, and this one tries again.
            if (flock_retrying(fd, LOCK_SH | LOCK_NB) == 0) {
                hold_for_stop_signals(fd);
                return SharedGroups(std::move(*file), true);
            }
        } else if (errno == EWOULDBLOCK) {
            // Others hold it shared, or the last one is ending the groups.
            if (flock_retrying(fd, LOCK_SH | LOCK_NB) == 0) {
                hold_for_stop_signals(fd);
                return SharedGroups(std::move(*file), false);
            }
        }
        if (errno != EWOULDBLOCK) return std::unexpected(last_error());
        if (Clock::now() >= deadline) return std::unexpected(std::make_error_code(std::errc::timed_out));
        std::this_thread::sleep_for(poll_interval);
    }
}

IoResult<void> SharedGroups::add(ProcessId group)
{
    if (!file_.is_open() || group <= 1) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    char line[48];
    const std::size_t size = group_record::format_entry(line, sizeof line, group, group_record::start_mark(group));
    if (size == 0) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // One write on a file opened for appending: entries of holders that
    // add at the same moment never mix.
    return file_.write_all(std::string_view(line, size));
}

SharedGroups::Left SharedGroups::leave(std::chrono::milliseconds grace, std::chrono::milliseconds kill_wait)
{
    Left left;
    if (!file_.is_open()) return left;
    const int fd = file_.native_handle();
    drop_from_stop_signals(fd);
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
        left.last = true;
        left.still_running = end_recorded(fd, grace, kill_wait);
        (void)::ftruncate(fd, 0);
    }
    (void)file_.close();
    return left;
}

} // namespace qrn::platform
