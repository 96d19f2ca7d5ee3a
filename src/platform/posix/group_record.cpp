#include "platform/posix/group_record.hpp"

#include <cerrno>
#include <ctime>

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

} // namespace

unsigned long long start_mark(int pid)
{
    if (pid <= 0) return 0;
    char path[40] = "/proc/";
    std::size_t end = append_number(path, sizeof path - 6, 6, static_cast<unsigned long long>(pid));
    const char tail[] = "/stat";
    for (std::size_t i = 0; i < sizeof tail; ++i) path[end + i] = tail[i];
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    char text[1024];
    const std::size_t size = read_from_start(fd, text, sizeof text);
    ::close(fd);
    // The command name in parentheses may hold anything; the fields start
    // after the last ')'. The start time is the 20th of them.
    std::size_t at = size;
    while (at > 0 && text[at - 1] != ')') --at;
    if (at == 0) return 0;
    int field = 0;
    while (at < size) {
        if (text[at] == ' ') {
            ++at;
            if (++field == 20) return parse_number(text, size, &at);
            continue;
        }
        ++at;
    }
    return 0;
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

void sleep_milliseconds(long milliseconds)
{
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace qrn::platform::group_record
