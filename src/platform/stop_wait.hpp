#pragma once
// A pause that a stop request cuts short.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace qrn::platform {

// Waits for `duration`, or less once `stop` is requested; whether the whole
// wait passed without a stop request.
inline bool wait_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any never_notified;
    std::unique_lock lock(mutex);
    (void)never_notified.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace qrn::platform
