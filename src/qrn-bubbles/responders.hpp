#pragma once
// Answers given on threads of their own (media and frames): the request is
// handed over through a slot, and a shared counter knows how many of these
// threads have not finished, so that the server's shutdown can wait for them.

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "qrn-bubbles/http_server.hpp"

namespace qrn {

using LiveResponders = std::shared_ptr<std::atomic<std::size_t>>;

// Raised while it lives.
class LiveGuard {
public:
    explicit LiveGuard(LiveResponders counter) : counter_(std::move(counter)) { ++*counter_; }
    LiveGuard(LiveGuard&& other) noexcept : counter_(std::move(other.counter_)) {}
    LiveGuard(const LiveGuard&) = delete;
    LiveGuard& operator=(const LiveGuard&) = delete;
    LiveGuard& operator=(LiveGuard&&) = delete;
    ~LiveGuard()
    {
        if (counter_) --*counter_;
    }

private:
    LiveResponders counter_;
};

class HandOffSlot {
public:
    explicit HandOffSlot(HttpRequestPtr request) : request_(std::move(request)) {}
    HttpRequestPtr take()
    {
        std::lock_guard lock(mutex_);
        return std::move(request_);
    }

private:
    std::mutex mutex_;
    HttpRequestPtr request_;
};

// A thread that cannot start hands the request back with the system's text.
using ResponderStartFailure = std::pair<HttpRequestPtr, std::string>;

// Starts the thread `name` that runs `work` on the request; the counter is
// raised until `work` has returned (or at once lowered again when the thread
// cannot start, with everything `work` holds released).
std::expected<void, ResponderStartFailure> start_responder(std::string name, const LiveResponders& live,
                                                           HttpRequestPtr request,
                                                           std::function<void(HttpRequestPtr)> work);

} // namespace qrn
