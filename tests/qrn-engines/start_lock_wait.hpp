#pragma once
// How the wait for a start-up lock that another holder keeps runs out, the
// same on every system.

#include <chrono>
#include <string_view>

#include <gtest/gtest.h>

#include "qrn-engines/lock.hpp"

namespace qrn::testing {

inline void expect_busy_lock_runs_out(std::string_view key)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    EXPECT_FALSE(acquire_start_lock(key, 0s));
    EXPECT_LT(Clock::now() - start, 100ms); // one attempt, no wait
    const auto waited_from = Clock::now();
    EXPECT_FALSE(acquire_start_lock(key, 300ms));
    EXPECT_GE(Clock::now() - waited_from, 300ms);
}

} // namespace qrn::testing
