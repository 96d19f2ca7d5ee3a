#pragma once
// Process groups that several programs hold together: the engine processes
// that any of them started live while one still holds them, and the one
// that lets go last ends them all, with every process they started, also
// one that left its group (setsid): those are found through their parent
// links just before the signals go out. Each holder keeps a record file
// open with a shared lock; the record lists the groups started so far.
// Letting go, a holder that can turn its lock exclusive knows it was the
// last.
//
// While a program holds any record, an interrupt (SIGINT), a termination
// request (SIGTERM) or a hang-up (SIGHUP) whose action is still the default
// lets go of every record before the program ends, as a normal release
// would. A holder that ends without running any code (SIGKILL, a crash, the
// out-of-memory killer) leaves its groups running; the next program that
// joins the record and finds no other holder ends them.
//
// What a Job Object does and this cannot: a process that left the group
// and whose parent ended before the release (a daemon that forked twice)
// has no link left to the engine and is not found; neither is one started
// between the search and the signals. The groups of holders that all died
// run on until some program joins the record again.

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/file.hpp"
#include "platform/io_result.hpp"
#include "platform/process_group.hpp"

namespace qrn::platform {

class SharedGroups {
public:
    // Joins the holders of the record at `record` (created when missing,
    // mode 0600, a link refused). `created` is true when no other program
    // held it: the groups of a record left by holders that are gone are
    // ended then, as the last holder would have, and the record cleared.
    // Waits up to `wait_limit` while a last holder is still ending the
    // groups (timed_out after that).
    static IoResult<SharedGroups> join(const std::filesystem::path& record, std::chrono::milliseconds wait_limit);

    SharedGroups(SharedGroups&& other) noexcept;
    SharedGroups& operator=(SharedGroups&& other) noexcept;
    SharedGroups(const SharedGroups&) = delete;
    SharedGroups& operator=(const SharedGroups&) = delete;
    // Lets go with the default waits, unless leave() ran.
    ~SharedGroups();

    bool created() const { return created_; }
    bool is_open() const { return file_.is_open(); }

    // Records a process group (its leader's id) so that the last holder ends it.
    IoResult<void> add(ProcessId group);

    struct Left {
        bool last = false;
        // Groups that still had a living process when the waits ran out, and
        // processes descended from them that had left them.
        std::vector<ProcessId> still_running;
    };
    // Lets go. As the last holder: SIGTERM to every recorded group and to
    // every process descended from one, SIGKILL to those still living after
    // `grace`, then up to `kill_wait` for them to go; leaders that are
    // children of this program are reaped. A group whose leader's id now
    // names another process is left alone.
    Left leave(std::chrono::milliseconds grace, std::chrono::milliseconds kill_wait);

    static constexpr std::chrono::milliseconds default_grace{3000};
    static constexpr std::chrono::milliseconds default_kill_wait{7000};

private:
    explicit SharedGroups(File file, bool created);

    File file_;
    bool created_ = false;
};

} // namespace qrn::platform
