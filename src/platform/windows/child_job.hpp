#pragma once
// A child that runs in a job of its own, so that ending the job ends the
// child with every process it started, and closing the job's last handle
// (at the latest when the tool ends) does the same.

#include "platform/windows/spawn.hpp"

namespace qrn::platform::windows {

struct JobChild {
    UniqueHandle job;
    UniqueHandle process;
};

// Starts the child suspended, places it in a new unnamed job that ends its
// processes when closed, and only then lets it run: nothing it starts can
// be outside the job.
IoResult<JobChild> start_in_job(const ChildCommand& command, const ChildStreams& streams);

} // namespace qrn::platform::windows
