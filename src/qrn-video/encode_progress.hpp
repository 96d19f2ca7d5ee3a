#pragma once
// What ffmpeg's "-progress" output says about an encode: it writes blocks of
// "key=value" lines ("frame=12", …, "progress=continue") while it runs,
// once its output has started. An encode moves on while the frame count
// grows; a block that repeats the count, or no block at all, says nothing.

#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

class FrameProgress {
public:
    // Takes the next piece of the output, which may end inside a line; true
    // when it holds a frame count above every one before (the first count,
    // 0 included, is one).
    bool feed(std::string_view piece);

private:
    bool line_ended();

    std::string line_;
    bool line_too_long_ = false;
    std::int64_t most_ = -1;
};

} // namespace qrn
