#include "platform/windows/child_job.hpp"

#include "platform/windows/system.hpp"

namespace qrn::platform::windows {
namespace {

IoResult<UniqueHandle> kill_on_close_job()
{
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return std::unexpected(last_error());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return std::unexpected(last_error());
    return job;
}

} // namespace

IoResult<JobChild> start_in_job(const ChildCommand& command, const ChildStreams& streams)
{
    auto job = kill_on_close_job();
    if (!job) return std::unexpected(job.error());
    auto child = spawn_child(command, streams, CREATE_SUSPENDED);
    if (!child) return std::unexpected(child.error());
    if (!::AssignProcessToJobObject(job->get(), child->process.get()) || ::ResumeThread(child->thread.get()) == DWORD(-1)) {
        const auto error = last_error();
        ::TerminateProcess(child->process.get(), 1);
        return std::unexpected(error);
    }
    return JobChild{std::move(*job), std::move(child->process)};
}

} // namespace qrn::platform::windows
