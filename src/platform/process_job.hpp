#pragma once
// Processes that the user's programs hold together under a shared name: a
// job. Every program that uses the processes holds the job; what was
// started into it, with everything that started in turn, lives while any
// program still holds it and is ended when the last one lets go. On
// Windows the job is a named Job Object that ends its processes when its
// last handle closes; on POSIX it is a record of process groups
// (shared_groups.hpp). A child is started so that it can be put into the
// job before it starts anything of its own.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_result.hpp"
#include "platform/process_id.hpp"

namespace qrn::platform {

// A child started for a job. Dropping it lets go of it without ending it:
// on Windows its handles close, on POSIX it is reaped when it has ended.
class JobChild {
public:
    // Starts `program` (an absolute path) with the arguments, its standard
    // output and error on the null device, held back until resume(): on
    // Windows suspended, with standard input inherited; on POSIX the leader
    // of a process group of its own (the group exists before the program
    // runs, so everything it starts is in it), standard input on the null
    // device too, running at once. A program that is not there gives an
    // error equal to std::errc::no_such_file_or_directory; other failures
    // the system's error.
    static IoResult<JobChild> start(const std::filesystem::path& program, const std::vector<std::string>& arguments);

    JobChild(JobChild&& other) noexcept;
    JobChild& operator=(JobChild&& other) noexcept;
    JobChild(const JobChild&) = delete;
    JobChild& operator=(const JobChild&) = delete;
    ~JobChild();

    ProcessId id() const { return id_; }

    // Lets the child run. On Windows every thread of the process is
    // resumed; none resumed is the last error met, or PlatformErrc::no_threads
    // when none was met. Nothing to do on POSIX.
    IoResult<void> resume();

    // Ends the child at once (Windows: the process, exit code 1; POSIX: its
    // whole group, SIGKILL) and waits up to `limit` for it to go; false only
    // when it was seen still running after that.
    bool end(std::chrono::milliseconds limit);

    // The process handle on Windows; null on POSIX.
    void* native_process() const { return process_; }

private:
    JobChild(ProcessId id, void* process, void* thread) : id_(id), process_(process), thread_(thread) {}
    void close();

    ProcessId id_ = 0;
    void* process_ = nullptr;
    void* thread_ = nullptr;
};

class ProcessJob {
public:
    // Joins the job named `name` (ASCII letters, digits and '_'), made when
    // nobody holds it. Windows: the Job Object "Local\{name}"; a new one is
    // set to end its processes when its last handle closes, an existing one
    // is used unchanged. POSIX: the record "{name}.job" in the user's lock
    // folder (lock_folder.hpp), waiting a while for a last holder that is
    // still ending the groups.
    static IoResult<ProcessJob> open(std::string_view name);

    ProcessJob(ProcessJob&& other) noexcept;
    ProcessJob& operator=(ProcessJob&& other) noexcept;
    ProcessJob(const ProcessJob&) = delete;
    ProcessJob& operator=(const ProcessJob&) = delete;
    // Lets go, unless release() ran.
    ~ProcessJob();

    // No other program held the job when this one joined it.
    bool created() const { return created_; }

    // Puts the child into the job, with whatever it starts from then on.
    IoResult<void> assign(const JobChild& child);

    // Lets go; when this was the last hold, everything in the job is ended.
    // False when processes that this ended were seen still running after the
    // waits (POSIX; on Windows the system ends them by itself).
    bool release();

    struct State;

private:
    ProcessJob(std::shared_ptr<State> state, bool created);

    // Shared only so that the parts common to both systems need not see it.
    std::shared_ptr<State> state_;
    bool created_ = false;
};

} // namespace qrn::platform
