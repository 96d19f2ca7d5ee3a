#include "platform/process_job.hpp"

#include <algorithm>
#include <utility>

#include "platform/path_text.hpp"
#include "platform/windows/suspended_start.hpp"
#include "platform/windows/system.hpp"
#include "platform/windows/thread_resume.hpp"

namespace qrn::platform {
namespace {

void close_handle(void*& handle)
{
    if (handle != nullptr) ::CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

// A new job ends everything in it when its last handle closes.
IoResult<void> kill_on_close(HANDLE job)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return std::unexpected(windows::last_error());
    return {};
}

} // namespace

struct ProcessJob::State {
    HANDLE handle = nullptr;
};

IoResult<JobChild> JobChild::start(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    auto started = windows::start_suspended(program, arguments);
    if (!started) return std::unexpected(started.error());
    return JobChild(static_cast<ProcessId>(started->id), started->process.release(), started->thread.release());
}

JobChild::JobChild(JobChild&& other) noexcept
    : id_(std::exchange(other.id_, 0)), process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr))
{
}

JobChild& JobChild::operator=(JobChild&& other) noexcept
{
    if (this != &other) {
        close();
        id_ = std::exchange(other.id_, 0);
        process_ = std::exchange(other.process_, nullptr);
        thread_ = std::exchange(other.thread_, nullptr);
    }
    return *this;
}

JobChild::~JobChild() { close(); }

void JobChild::close()
{
    close_handle(process_);
    close_handle(thread_);
    id_ = 0;
}

IoResult<void> JobChild::resume() { return windows::resume_process_threads(static_cast<DWORD>(id_)); }

bool JobChild::end(std::chrono::milliseconds limit)
{
    if (process_ == nullptr) return true;
    (void)::TerminateProcess(static_cast<HANDLE>(process_), 1);
    const auto wait = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(limit.count(), INFINITE - 1));
    return ::WaitForSingleObject(static_cast<HANDLE>(process_), wait) != WAIT_TIMEOUT;
}

IoResult<ProcessJob> ProcessJob::open(std::string_view name)
{
    const std::wstring full_name = L"Local\\" + utf8_to_path(name).native();
    const HANDLE job = ::CreateJobObjectW(nullptr, full_name.c_str());
    if (job == nullptr) return std::unexpected(windows::last_error());
    // Made by another holder: used as it is.
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!existed) {
        if (auto limited = kill_on_close(job); !limited) {
            ::CloseHandle(job);
            return std::unexpected(limited.error());
        }
    }
    return ProcessJob(std::make_shared<State>(State{job}), !existed);
}

IoResult<void> ProcessJob::assign(const JobChild& child)
{
    if (!state_ || child.native_process() == nullptr)
        return std::unexpected(os_error_for(std::errc::invalid_argument));
    if (!::AssignProcessToJobObject(state_->handle, static_cast<HANDLE>(child.native_process())))
        return std::unexpected(windows::last_error());
    return {};
}

bool ProcessJob::release()
{
    // The system ends what the job holds when its last handle closes.
    if (state_) ::CloseHandle(state_->handle);
    state_.reset();
    return true;
}

} // namespace qrn::platform
