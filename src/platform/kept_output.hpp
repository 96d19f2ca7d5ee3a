#pragma once
// What run_captured keeps of one output stream of a child, under its cap,
// or hands to a sink; the same on every system.

#include <functional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace qrn::platform {

class KeptOutput {
public:
    KeptOutput(OutputCap cap, std::function<void(std::string_view)> sink = {},
               std::function<void(std::string_view)> observer = {})
        : cap_(cap), sink_(std::move(sink)), observer_(std::move(observer))
    {
    }

    // Takes one piece as it came from the pipe. Returns false once a
    // stop_child cap is passed: nothing more is wanted.
    bool add(std::string_view piece);
    // A stop_child cap was passed.
    bool over_limit() const { return over_limit_; }
    // The kept bytes (none with a sink); `cut` tells whether any were dropped.
    std::string take(bool& cut);

private:
    OutputCap cap_;
    // Takes every byte instead of keeping it.
    std::function<void(std::string_view)> sink_;
    // Sees every piece before it is kept or sunk.
    std::function<void(std::string_view)> observer_;
    std::string bytes_;
    bool cut_ = false;
    bool over_limit_ = false;
};

} // namespace qrn::platform
