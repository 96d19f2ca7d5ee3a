#include "platform/process_job.hpp"

#include <utility>

namespace qrn::platform {

ProcessJob::ProcessJob(std::shared_ptr<State> state, bool created) : state_(std::move(state)), created_(created) {}

ProcessJob::ProcessJob(ProcessJob&& other) noexcept
    : state_(std::move(other.state_)), created_(std::exchange(other.created_, false))
{
}

ProcessJob& ProcessJob::operator=(ProcessJob&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        created_ = std::exchange(other.created_, false);
    }
    return *this;
}

ProcessJob::~ProcessJob() { release(); }

} // namespace qrn::platform
