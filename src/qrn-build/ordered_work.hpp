#pragma once
// Per-line work on several threads with a result that does not depend on
// them: each item is computed on its own by whichever worker takes it, and
// the results are handed to the calling thread strictly in item order, so
// whatever it writes (the run log above all) comes out as from one thread.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qrn {

// One worker per hardware thread; at least one.
inline std::size_t default_worker_count()
{
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Runs work(i) for every i below `count` on up to `workers` threads and calls
// consume(i, result) on the calling thread in order of i, each as soon as it
// and every item before it are done. When consume returns false, no further
// item is started and no further result is consumed. `work` must not throw.
template <class Result, class Work, class Consume>
void run_in_order(std::size_t count, std::size_t workers, Work work, Consume consume)
{
    std::vector<std::optional<Result>> done(count);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    {
        std::vector<std::jthread> threads;
        const std::size_t started = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));
        for (std::size_t t = 0; t < started; ++t) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < count && !stop; i = next++) {
                    Result result = work(i);
                    {
                        const std::lock_guard guard(lock);
                        done[i].emplace(std::move(result));
                    }
                    ready.notify_all();
                }
            });
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<Result> result;
            {
                std::unique_lock guard(lock);
                ready.wait(guard, [&] { return done[i].has_value(); });
                result = std::move(done[i]);
                done[i].reset();
            }
            if (!consume(i, *result)) {
                stop = true;
                break;
            }
        }
    } // the threads are joined here, before the results they write go away
}

} // namespace qrn
