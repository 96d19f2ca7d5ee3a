#include "qrn-base/ordered_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace qrn {
namespace {

using namespace std::chrono_literals;

// Later items finish first, so that any order but the items' would show.
void take_longer_the_earlier(std::size_t i, std::size_t count) { std::this_thread::sleep_for((count - i) * 2ms); }

TEST(RunInOrder, ResultsReachTheCallerInItemOrderWhateverFinishesFirst)
{
    constexpr std::size_t count = 24;
    for (const std::size_t workers : {1u, 4u, 64u}) {
        std::atomic<int> made{0};
        std::vector<std::size_t> consumed;
        run_in_order<std::string>(
            count, workers,
            [&] {
                ++made;
                return [&](std::size_t i) {
                    take_longer_the_earlier(i, count);
                    return std::to_string(i);
                };
            },
            [&](std::size_t i, std::string& result) {
                EXPECT_EQ(result, std::to_string(i));
                consumed.push_back(i);
                return true;
            });
        ASSERT_EQ(consumed.size(), count) << workers;
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(consumed[i], i) << workers;
        // One worker made per thread, never more threads than items.
        EXPECT_LE(made.load(), static_cast<int>(std::min(workers, count))) << workers;
    }
}

TEST(RunInOrder, AConsumerThatSaysNoEndsIt)
{
    std::vector<std::size_t> consumed;
    run_in_order<int>(
        100, 4, [] { return [](std::size_t i) { return static_cast<int>(i); }; },
        [&](std::size_t i, int) {
            consumed.push_back(i);
            return i < 2;
        });
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(RunInOrder, AnExceptionOfAWorkerReachesTheCaller)
{
    std::vector<std::size_t> consumed;
    const auto run = [&] {
        run_in_order<int>(
            50, 4,
            [] {
                return [](std::size_t i) {
                    if (i == 7) throw std::runtime_error("item 7");
                    return static_cast<int>(i);
                };
            },
            [&](std::size_t i, int) {
                consumed.push_back(i);
                return true;
            });
    };
    EXPECT_THROW(run(), std::runtime_error);
    // Nothing at or past the failed item was consumed.
    for (const std::size_t i : consumed) EXPECT_LT(i, 7u);
}

TEST(RunOrderedTasks, TheLowestFailureWinsEvenWhenALaterOneCameFirst)
{
    constexpr std::size_t count = 12;
    const auto failed = run_ordered_tasks(count, 4, [] {
        return [](std::size_t i) -> Result<void> {
            take_longer_the_earlier(i, count);
            if (i == 2 || i == 9) return fail(ErrorKind::Invalid, "item " + std::to_string(i));
            return {};
        };
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "item 2");
    EXPECT_TRUE(run_ordered_tasks(count, 4, [] { return [](std::size_t) -> Result<void> { return {}; }; }));
}

TEST(RunBoth, BothHaveRunOnReturn)
{
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    run_both([&] { first = 1; }, [&] { second = 2; });
    EXPECT_EQ(first.load() + second.load(), 3);
}

} // namespace
} // namespace qrn
