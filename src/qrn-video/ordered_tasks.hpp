#pragma once
// Independent tasks 0 … n − 1 on a few threads, reported as if they had run
// one after another: indices are handed out in order, no new index starts
// after a failure, and the failure of the lowest index wins. Every index
// below a failed one was handed out before it and is finished, so that
// failure is the one a run in order would have met first.

#include "qrn-base/error.hpp"

#include <algorithm>
#include <atomic>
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

// `make_worker` is called once on each thread and returns that thread's
// task, a callable taking an index and returning Result<void>; it may hold
// what the thread must not share. An exception in a task stops the others
// and is thrown again on the calling thread once all have ended.
template <class MakeWorker>
Result<void> run_ordered_tasks(std::size_t count, std::uint32_t threads, MakeWorker make_worker)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::optional<std::pair<std::size_t, Error>> first_failure;
    std::exception_ptr thrown;

    const auto body = [&] {
        try {
            auto task = make_worker();
            while (!stop.load()) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count) return;
                auto done = task(i);
                if (done) continue;
                stop.store(true);
                std::lock_guard lock(mutex);
                if (!first_failure || i < first_failure->first) first_failure.emplace(i, std::move(done.error()));
            }
        } catch (...) {
            stop.store(true);
            std::lock_guard lock(mutex);
            if (!thrown) thrown = std::current_exception();
        }
    };

    const std::size_t wanted = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
    {
        std::vector<std::jthread> workers;
        try {
            for (std::size_t t = 1; t < wanted; ++t) workers.emplace_back(body);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: the calling thread works too.
        }
        body();
    }
    if (thrown) std::rethrow_exception(thrown);
    if (first_failure) return std::unexpected(std::move(first_failure->second));
    return {};
}

// `first` and `second` run side by side, both finished on return.
template <class First, class Second>
void run_both(First&& first, Second&& second)
{
    const auto ran = run_ordered_tasks(2, 2, [&] {
        return [&](std::size_t i) -> Result<void> {
            if (i == 0)
                first();
            else
                second();
            return {};
        };
    });
    (void)ran; // neither can fail
}

} // namespace qrn
