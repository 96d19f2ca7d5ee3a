#include "platform/posix/group_record.hpp"

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qrn::platform::group_record {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits at `*at` as a number; `*at` moves past them.
unsigned long long parse_number(const char* text, std::size_t size, std::size_t* at)
{
    unsigned long long value = 0;
    while (*at < size && is_digit(text[*at])) {
        value = value * 10 + static_cast<unsigned>(text[*at] - '0');
        ++*at;
    }
    return value;
}

std::size_t append_number(char* buffer, std::size_t size, std::size_t at, unsigned long long value)
{
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (at + count > size) return 0;
    for (std::size_t i = 0; i < count; ++i) buffer[at + i] = digits[count - 1 - i];
    return at + count;
}

// Reads up to `size` bytes from the start; the count read.
std::size_t read_from_start(int fd, char* buffer, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::pread(fd, buffer + total, size - total, static_cast<off_t>(total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// What a process's status line tells: its state, parent, group and start.
struct Stat {
    char state = 0;
    int parent = 0;
    int group = 0;
    unsigned long long start = 0;
};

bool read_stat(int pid, Stat& out)
{
    if (pid <= 0) return false;
    char path[40] = "/proc/";
    std::size_t end = append_number(path, sizeof path - 6, 6, static_cast<unsigned long long>(pid));
    const char tail[] = "/stat";
    for (std::size_t i = 0; i < sizeof tail; ++i) path[end + i] = tail[i];
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char text[1024];
    const std::size_t size = read_from_start(fd, text, sizeof text);
    ::close(fd);
    // The command name in parentheses may hold anything; the fields start
    // after the last ')': the state first, then the parent and the group;
    // the start time is the 20th.
    std::size_t at = size;
    while (at > 0 && text[at - 1] != ')') --at;
    if (at == 0) return false;
    int field = 0;
    while (at < size) {
        if (text[at] != ' ') {
            ++at;
            continue;
        }
        ++at;
        ++field;
        if (field == 1 && at < size) out.state = text[at];
        else if (field == 2) out.parent = static_cast<int>(parse_number(text, size, &at));
        else if (field == 3) out.group = static_cast<int>(parse_number(text, size, &at));
        else if (field == 20) {
            out.start = parse_number(text, size, &at);
            return true;
        }
    }
    return false;
}

bool has_ended(const Stat& stat) { return stat.state == 'Z' || stat.state == 'X'; }

// Calls `visit` with the id of every process in /proc, without allocating.
template <class Visit>
void for_each_process(Visit&& visit)
{
    int fd;
    do {
        fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t size = ::getdents64(fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR) continue;
        if (size <= 0) break;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::size_t digits = 0;
            while (entry->d_name[digits] != '\0' && is_digit(entry->d_name[digits])) ++digits;
            if (digits == 0 || digits > 9 || entry->d_name[digits] != '\0') continue;
            std::size_t from = 0;
            visit(static_cast<int>(parse_number(entry->d_name, digits, &from)));
        }
    }
    ::close(fd);
}

bool in_family(const Family& family, int pid)
{
    for (int i = 0; i < family.count; ++i)
        if (family.members[i].group == pid) return true;
    return false;
}

} // namespace

unsigned long long start_mark(int pid)
{
    Stat stat;
    return read_stat(pid, stat) ? stat.start : 0;
}

std::size_t format_entry(char* buffer, std::size_t size, int group, unsigned long long mark)
{
    if (group <= 0) return 0;
    std::size_t at = append_number(buffer, size, 0, static_cast<unsigned long long>(group));
    if (at == 0 || at >= size) return 0;
    buffer[at++] = ' ';
    at = append_number(buffer, size, at, mark);
    if (at == 0 || at >= size) return 0;
    buffer[at++] = '\n';
    return at;
}

void read_entries(int fd, List& list)
{
    char text[4096];
    const std::size_t size = read_from_start(fd, text, sizeof text);
    std::size_t at = 0;
    while (at < size && list.count < List::capacity) {
        const std::size_t start = at;
        const unsigned long long group = parse_number(text, size, &at);
        const bool has_group = at > start && at < size && text[at] == ' ';
        unsigned long long mark = 0;
        bool whole = false;
        if (has_group) {
            ++at;
            const std::size_t mark_start = at;
            mark = parse_number(text, size, &at);
            whole = at > mark_start && at < size && text[at] == '\n';
        }
        // A line cut short (a writer still at work) or malformed is passed over.
        while (at < size && text[at] != '\n') ++at;
        ++at;
        if (whole && group > 1 && group <= 0x7fffffff) list.entries[list.count++] = {static_cast<int>(group), mark};
    }
}

bool still_ours(const Entry& entry)
{
    const unsigned long long now = start_mark(entry.group);
    return now == 0 || entry.mark == 0 || now == entry.mark;
}

void signal_groups(const List& list, int signal)
{
    for (int i = 0; i < list.count; ++i) {
        const Entry& entry = list.entries[i];
        if (entry.group > 1 && entry.group != ::getpgrp() && still_ours(entry)) ::kill(-entry.group, signal);
    }
}

bool any_group_exists(const List& list)
{
    bool exists = false;
    for (int i = 0; i < list.count; ++i) {
        const int group = list.entries[i].group;
        int status = 0;
        while (::waitpid(group, &status, WNOHANG) < 0 && errno == EINTR) {
        }
        if (::kill(-group, 0) == 0 || errno == EPERM) exists = true;
    }
    return exists;
}

void find_family(const List& list, Family& family)
{
    family.count = 0;
    int groups[List::capacity];
    int group_count = 0;
    const int own_group = ::getpgrp();
    for (int i = 0; i < list.count; ++i) {
        const Entry& entry = list.entries[i];
        if (entry.group > 1 && entry.group != own_group && still_ours(entry)) groups[group_count++] = entry.group;
    }
    if (group_count == 0) return;
    const int self = ::getpid();
    const int parent = ::getppid();
    // A child whose id is lower than its parent's is only seen in a later
    // pass; every pass that finds someone is followed by another.
    for (int pass = 0; pass < 8; ++pass) {
        bool found = false;
        for_each_process([&](int pid) {
            if (pid <= 1 || pid == self || pid == parent || family.count >= Family::capacity || in_family(family, pid))
                return;
            Stat stat;
            if (!read_stat(pid, stat) || has_ended(stat)) return;
            bool belongs = in_family(family, stat.parent);
            for (int i = 0; i < group_count && !belongs; ++i) belongs = stat.group == groups[i];
            if (!belongs) return;
            family.members[family.count++] = {pid, stat.start};
            found = true;
        });
        if (!found) break;
    }
}

void signal_family(const Family& family, int signal)
{
    for (int i = 0; i < family.count; ++i) {
        Stat stat;
        const Entry& member = family.members[i];
        if (read_stat(member.group, stat) && stat.start == member.mark) ::kill(member.group, signal);
    }
}

bool still_living(const Entry& member)
{
    Stat stat;
    return read_stat(member.group, stat) && stat.start == member.mark && !has_ended(stat);
}

bool any_family_living(const Family& family)
{
    for (int i = 0; i < family.count; ++i)
        if (still_living(family.members[i])) return true;
    return false;
}

void sleep_milliseconds(long milliseconds)
{
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace qrn::platform::group_record
