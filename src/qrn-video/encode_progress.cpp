#include "qrn-video/encode_progress.hpp"

#include <charconv>

namespace qrn {

namespace {

// No line of the progress output comes near this; a longer one is no
// frame count and is passed over.
constexpr std::size_t LONGEST_LINE = 256;

} // namespace

bool FrameProgress::feed(std::string_view piece)
{
    bool moved = false;
    for (const char c : piece) {
        if (c == '\n') {
            moved = line_ended() || moved;
            continue;
        }
        if (line_.size() < LONGEST_LINE) line_ += c;
        else line_too_long_ = true;
    }
    return moved;
}

bool FrameProgress::line_ended()
{
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    bool moved = false;
    constexpr std::string_view key = "frame=";
    if (!line_too_long_ && line.starts_with(key)) {
        const std::string_view digits = line.substr(key.size());
        std::int64_t frames = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), frames);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && frames > most_) {
            most_ = frames;
            moved = true;
        }
    }
    line_.clear();
    line_too_long_ = false;
    return moved;
}

} // namespace qrn
