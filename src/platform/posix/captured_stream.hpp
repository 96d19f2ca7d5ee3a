#pragma once
// One output stream of a child: its pipe and the bytes kept under its cap.

#include <functional>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "platform/process.hpp"

namespace qrn::platform {

class CapturedStream {
public:
    CapturedStream(File pipe, OutputCap cap, std::function<void(std::string_view)> sink = {},
                   std::function<void(std::string_view)> observer = {})
        : pipe_(std::move(pipe)), cap_(cap), sink_(std::move(sink)), observer_(std::move(observer))
    {
    }

    bool is_open() const { return pipe_.is_open(); }
    // -1 once closed, which poll(2) passes over.
    int poll_handle() const { return pipe_.is_open() ? pipe_.native_handle() : -1; }
    // Takes one read's worth of what the pipe holds; call only when poll
    // says it is ready, so the read never waits. The pipe is closed at its
    // end, on a read error and when a stop_child cap is passed.
    void read_ready();
    // A stop_child cap was passed.
    bool over_limit() const { return over_limit_; }
    void close() { (void)pipe_.close(); }
    // The kept bytes (none with a sink); `cut` tells whether any were dropped.
    std::string take(bool& cut);

private:
    void keep(const char* data, std::size_t size);

    File pipe_;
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
