#include "platform/stop_request.hpp"

#include <csignal>

#include <gtest/gtest.h>

#include "job_support.hpp"
#include "platform/path_text.hpp"

namespace qrn::platform {
namespace {

// Wine cannot send console events to a program, so the child sends them to
// itself through the routine the console would call (tests/support/job_child).
TEST(StopRequest, AnEventInsideAScopeRequestsTheStopAndTheProgramEndsAsInterruptedAfterwards)
{
    testing::TempDir dir;
    auto child = testing::start_job_child({"stop", path_utf8_bytes(dir / "events")});
    ASSERT_EQ(::WaitForSingleObject(static_cast<HANDLE>(child.native_process()), 30'000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(static_cast<HANDLE>(child.native_process()), &code));
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    // Outside a scope the system's own handling stands and no stop is
    // requested; inside, the first break requests it and a second event is
    // the system's again.
    EXPECT_EQ(testing::read_file(dir / "events"),
              "outside 0 0\n"
              "inside 1 1 0 " + std::to_string(SIGBREAK) + "\n");
}

} // namespace
} // namespace qrn::platform
