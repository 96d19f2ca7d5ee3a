#pragma once
// Our own test child (tests/support/test_child), the same on every system.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {

inline const char* test_child_path() { return built::test_child; }

inline platform::ChildCommand test_child(std::vector<std::string> steps)
{
    return {test_child_path(), std::move(steps), std::nullopt};
}

constexpr platform::ExitStatus exited(int code) { return {platform::ExitStatus::Kind::exited, code}; }

// run_captured that is expected to start the child.
inline platform::CapturedRun run_ok(const platform::ChildCommand& command,
                                    const platform::CaptureOptions& options = {})
{
    auto run = platform::run_captured(command, options);
    EXPECT_TRUE(run) << (run ? "" : run.error().message());
    return run ? std::move(*run) : platform::CapturedRun{};
}

// The status of a child that run_captured stopped: SIGTERM on POSIX; on
// Windows its job ends at once, every process with exit code 1.
inline platform::ExitStatus stopped_status()
{
#ifdef _WIN32
    return {platform::ExitStatus::Kind::exited, 1};
#else
    return {platform::ExitStatus::Kind::signalled, 15};
#endif
}

} // namespace qrn::testing
