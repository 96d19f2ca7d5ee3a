#pragma once
// The record of shared process groups, read and acted on without allocating
// memory, so that a signal handler can end the groups as a release does.
// One line per group: the group's id and its leader's start mark.

#include <cstddef>

namespace qrn::platform::group_record {

struct Entry {
    int group = 0;
    unsigned long long mark = 0;
};

struct List {
    static constexpr int capacity = 64;
    Entry entries[capacity];
    int count = 0;
};

// When the process started, in clock ticks since boot; 0 when no such
// process exists or its status cannot be read. Two processes that had the
// same id one after the other have different marks.
unsigned long long start_mark(int pid);

// "{group} {mark}\n" into `buffer`; the length written, 0 when it does not fit.
std::size_t format_entry(char* buffer, std::size_t size, int group, unsigned long long mark);

// Appends the record's entries (read from offset 0) to `list`, up to its capacity.
void read_entries(int fd, List& list);

// Whether the group can still be ours: its leader's id names no process
// now (only members it left can hold the group id), or names the process
// that was recorded.
bool still_ours(const Entry& entry);

// Sends the signal to every group of the list that is still ours.
void signal_groups(const List& list, int signal);

// The processes that belong to the recorded groups: every living process
// of a group that is still ours, and every living process whose chain of
// parents leads to one of those, also when it has left the group (setsid).
// Each as its id and start mark (Entry::group holds the process id).
struct Family {
    static constexpr int capacity = 1024;
    Entry members[capacity];
    int count = 0;
};

// Fills `family` from /proc. To be called before any of them is signalled:
// a process whose parent has ended is no longer linked to it. Never this
// program, its parent or its own group.
void find_family(const List& list, Family& family);

// Sends the signal to every member that is still the process found.
void signal_family(const Family& family, int signal);

// Whether the member is still the process found and has not ended.
bool still_living(const Entry& member);
// Whether any member is.
bool any_family_living(const Family& family);

// Reaps the leaders that are children of this process; then whether any
// group of the list still has a process, ended ones not yet reaped included.
bool any_group_exists(const List& list);

void sleep_milliseconds(long milliseconds);

} // namespace qrn::platform::group_record
