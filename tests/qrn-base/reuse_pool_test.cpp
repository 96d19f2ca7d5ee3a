#include "qrn-base/reuse_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qrn {
namespace {

TEST(ReusePool, AnObjectServesOneLeaseAtATimeAndComesBackForTheSameKey)
{
    ReusePool<int, int> pool;
    int made = 0;
    const auto make = [&] { return std::make_unique<int>(++made); };
    {
        const auto first = pool.take(1, make);
        const auto second = pool.take(1, make);
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(made, 2);
    }
    const int* before = nullptr;
    {
        const auto again = pool.take(1, make);
        before = again.get();
        EXPECT_EQ(made, 2);
    }
    // Another key never gets it; the same key gets it back.
    EXPECT_EQ(*pool.take(2, make).get(), 3);
    EXPECT_EQ(pool.take(1, make).get(), before);
    // A maker that makes nothing gives an empty lease, and nothing is kept.
    EXPECT_EQ(pool.take(3, [] { return std::unique_ptr<int>(); }).get(), nullptr);
    EXPECT_EQ(*pool.take(3, make).get(), 4);
}

TEST(ReusePool, ThreadsNeverShareAnObject)
{
    ReusePool<int, std::atomic<int>> pool;
    std::atomic<int> shared = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const auto lease = pool.take(0, [] { return std::make_unique<std::atomic<int>>(0); });
                if (lease->fetch_add(1) != 0) ++shared;
                lease->fetch_sub(1);
            }
        });
    }
    threads.clear();
    EXPECT_EQ(shared, 0);
}

} // namespace
} // namespace qrn
