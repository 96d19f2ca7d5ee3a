#include "platform/stop_request.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "child_support.hpp"
#include "platform/process.hpp"

namespace qrn::platform {
namespace {

using namespace std::chrono_literals;

// Each case runs in a child of its own: a caught stop stays for the rest of
// the process, and the last step ends the process by the signal.
class StopRequest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Waits up to ten seconds for the token to be requested.
bool requested_soon(const std::stop_token& token)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::stop_callback wake(token, [&] {
        const std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return done; });
}

TEST_F(StopRequest, ASignalInsideAScopeStopsTheChildrenAndEndsByItOnlyAtTheEnd)
{
    EXPECT_EXIT(
        {
            {
                StopSignalScope scope;
                ::kill(::getpid(), SIGTERM);
                if (!requested_soon(stop_request_token()) || stop_request_signal() != SIGTERM) std::_Exit(3);
                CaptureOptions options;
                options.cancel = stop_request_token();
                const auto run = run_captured(qrn::testing::shell("sleep 30"), options);
                // Requested before the start: nothing is started.
                if (run || run.error() != std::errc::operation_canceled) std::_Exit(4);
            }
            std::fputs("put in order\n", stderr);
            end_by_stop_signal();
            std::_Exit(5);
        },
        ::testing::KilledBySignal(SIGTERM), "put in order");
}

TEST_F(StopRequest, AChildRunningWhenTheSignalComesIsStopped)
{
    EXPECT_EXIT(
        {
            StopSignalScope scope;
            CaptureOptions options;
            options.cancel = stop_request_token();
            // The hang-up comes once the child has shown that it runs.
            options.stdout_sink = [](std::string_view) { ::kill(::getpid(), SIGHUP); };
            const auto run = run_captured(qrn::testing::shell("echo started; exec sleep 30"), options);
            std::_Exit(run && run->end == RunEnd::cancelled ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StopRequest, ASecondSignalEndsTheProgramAtOnce)
{
    EXPECT_EXIT(
        {
            StopSignalScope scope;
            ::kill(::getpid(), SIGINT);
            if (!requested_soon(stop_request_token())) std::_Exit(3);
            std::fputs("first one handled\n", stderr);
            ::kill(::getpid(), SIGINT);
            std::this_thread::sleep_for(10s);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "first one handled");
}

TEST_F(StopRequest, OutsideEveryScopeTheDefaultActionStandsAndIgnoredSignalsStayIgnored)
{
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            {
                StopSignalScope scope;
                // An ignored signal is dropped as it is sent.
                ::kill(::getpid(), SIGHUP);
                if (stop_request_signal() != 0) std::_Exit(3);
            }
            end_by_stop_signal();
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(10s);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
} // namespace qrn::platform
