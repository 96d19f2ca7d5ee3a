#include "platform/process_job.hpp"

#include <utility>

#include "platform/lock_folder.hpp"
#include "platform/path_text.hpp"
#include "platform/process_group.hpp"
#include "platform/shared_groups.hpp"

namespace qrn::platform {
namespace {

// How long joining waits for a last holder that is ending the groups; it
// takes at most its grace and its wait after the kill.
constexpr std::chrono::milliseconds join_wait =
    SharedGroups::default_grace + SharedGroups::default_kill_wait + std::chrono::seconds(5);

} // namespace

struct ProcessJob::State {
    SharedGroups groups;
};

IoResult<JobChild> JobChild::start(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    auto child = start_in_own_group(ChildCommand{path_utf8_bytes(program), arguments, std::nullopt});
    if (!child) return std::unexpected(child.error());
    return JobChild(*child, nullptr, nullptr);
}

JobChild::JobChild(JobChild&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

JobChild& JobChild::operator=(JobChild&& other) noexcept
{
    if (this != &other) {
        close();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

JobChild::~JobChild() { close(); }

void JobChild::close()
{
    // One still running belongs to the job's holders now.
    if (id_ > 0) (void)reap_if_ended(id_);
    id_ = 0;
}

IoResult<void> JobChild::resume() { return {}; }

bool JobChild::end(std::chrono::milliseconds limit)
{
    // Waited for only when the signal went out.
    if (!kill_group(id_)) return true;
    auto ended = wait_for_exit(id_, limit);
    return !ended || ended->has_value();
}

IoResult<ProcessJob> ProcessJob::open(std::string_view name)
{
    auto folder = user_lock_folder();
    if (!folder) return std::unexpected(folder.error());
    auto groups = SharedGroups::join(*folder / (std::string(name) + ".job"), join_wait);
    if (!groups) return std::unexpected(groups.error());
    const bool created = groups->created();
    return ProcessJob(std::make_shared<State>(State{std::move(*groups)}), created);
}

IoResult<void> ProcessJob::assign(const JobChild& child)
{
    if (!state_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return state_->groups.add(child.id());
}

bool ProcessJob::release()
{
    if (!state_) return true;
    const auto left = state_->groups.leave(SharedGroups::default_grace, SharedGroups::default_kill_wait);
    state_.reset();
    return !left.last || left.still_running.empty();
}

} // namespace qrn::platform
