#pragma once
// Making an engine answer: the start sequence that both engine kinds share.
// Under the start-up lock of the engine key, join the engine's job, ask
// whether it answers, and otherwise start its executable and ask again
// once a second until it answers or the polls run out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-engines/discover.hpp"
#include "qrn-engines/process.hpp"

namespace qrn {

// What an engine's start needs to know.
struct EngineStart {
    std::string name;
    std::string url;
    std::optional<std::string> exe_path;
    std::vector<std::string> args;
    std::chrono::seconds startup_timeout{60};
};

// A start-up wait from configured whole seconds, kept within what the
// clocks can add.
std::chrono::seconds startup_timeout_from_seconds(std::uint64_t seconds);

// The longest a single liveness check may take: the request time-out, but
// never more than 5 seconds, so that a port that accepts and never answers
// cannot stretch the polls.
std::chrono::milliseconds liveness_limit(std::chrono::milliseconds request_timeout);

using LivenessCheck = std::function<bool()>;

// The start sequence. On success the engine answers and the slot holds this
// run's record of it; the start-up lock is released however it ends. A
// stop request on `cancel` ends its waits and it with an error of kind
// Cancelled.
Result<void> ensure_engine_running(const EngineStart& engine, ProcessSlot& slot, const LivenessCheck& answers,
                                   const DiscoveryProbe& probe, const std::stop_token& cancel = {});

} // namespace qrn
