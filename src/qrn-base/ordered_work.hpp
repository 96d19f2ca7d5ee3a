#pragma once
// Independent items 0 … n − 1 worked on several threads with an outcome that
// does not depend on them: workers take the items in order from a shared
// counter, and the results reach the calling thread strictly in item order,
// so that whatever it does with them (the run log above all) comes out as
// from one thread, and the first failure met is the one a run in order
// would have met.

#include "qrn-base/error.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qrn {

// How many hardware threads the system reports; 1 when it cannot tell.
inline std::uint32_t parallelism_or_one() { return std::max(std::thread::hardware_concurrency(), 1u); }

// Runs the items on up to `workers` threads. `make_worker` is called once on
// each thread and returns that thread's work, a callable taking an index and
// returning an R; it may hold what the thread must not share. consume(i, r)
// runs on the calling thread in order of i, each as soon as item i and every
// item before it are done; when it returns false, no further item is started
// or consumed. An exception in a worker stops the others and is thrown again
// on the calling thread once all have ended. When no thread can be started,
// the calling thread does the work itself, item by item.
template <class R, class MakeWorker, class Consume>
void run_in_order(std::size_t count, std::size_t workers, MakeWorker make_worker, Consume consume)
{
    std::vector<std::optional<R>> done(count);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr thrown;

    const auto body = [&] {
        try {
            auto work = make_worker();
            for (std::size_t i = next++; i < count && !stop; i = next++) {
                R result = work(i);
                {
                    const std::lock_guard guard(lock);
                    done[i].emplace(std::move(result));
                }
                ready.notify_all();
            }
        } catch (...) {
            stop = true;
            {
                const std::lock_guard guard(lock);
                if (!thrown) thrown = std::current_exception();
            }
            ready.notify_all();
        }
    };

    {
        std::vector<std::jthread> threads;
        try {
            const std::size_t wanted = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(count, 1));
            for (std::size_t t = 0; t < wanted; ++t) threads.emplace_back(body);
        } catch (const std::system_error&) {
            // Fewer threads than asked for.
        }
        if (threads.empty()) {
            auto work = make_worker();
            for (std::size_t i = 0; i < count; ++i) {
                R result = work(i);
                if (!consume(i, result)) break;
            }
            return;
        }
        // However the loop below ends, the workers take no further item
        // before they are joined.
        struct StopOnExit {
            std::atomic<bool>& stop;
            ~StopOnExit() { stop = true; }
        } stop_on_exit{stop};
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<R> result;
            {
                std::unique_lock guard(lock);
                ready.wait(guard, [&] { return done[i].has_value() || thrown != nullptr; });
                if (!done[i]) break;
                result = std::move(done[i]);
                done[i].reset();
            }
            if (!consume(i, *result)) break;
        }
    } // the threads are joined here, before the results they write go away
    if (thrown) std::rethrow_exception(thrown);
}

// Tasks that only succeed or fail, reported as if they had run one after
// another: the failure of the lowest index wins, and no task is started
// once it has been met.
template <class MakeWorker>
Result<void> run_ordered_tasks(std::size_t count, std::uint32_t threads, MakeWorker make_worker)
{
    std::optional<Error> failure;
    run_in_order<Result<void>>(count, threads, std::move(make_worker), [&](std::size_t, Result<void>& done) {
        if (done) return true;
        failure.emplace(std::move(done.error()));
        return false;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

// `first` and `second` run side by side, both finished on return.
template <class First, class Second>
void run_both(First&& first, Second&& second)
{
    run_in_order<bool>(2, 2, [&] {
        return [&](std::size_t i) {
            if (i == 0)
                first();
            else
                second();
            return true;
        };
    }, [](std::size_t, bool) { return true; });
}

} // namespace qrn
