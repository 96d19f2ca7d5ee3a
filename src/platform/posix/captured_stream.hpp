#pragma once
// One output stream of a child: its pipe and the bytes kept under its cap.

#include <functional>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "platform/kept_output.hpp"

namespace qrn::platform {

class CapturedStream {
public:
    CapturedStream(File pipe, OutputCap cap, std::function<void(std::string_view)> sink = {},
                   std::function<void(std::string_view)> observer = {})
        : pipe_(std::move(pipe)), kept_(cap, std::move(sink), std::move(observer))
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
    bool over_limit() const { return kept_.over_limit(); }
    void close() { (void)pipe_.close(); }
    KeptOutput& kept() { return kept_; }

private:
    File pipe_;
    KeptOutput kept_;
};

} // namespace qrn::platform
