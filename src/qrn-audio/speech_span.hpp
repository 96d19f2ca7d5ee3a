#pragma once
// Where the speech of a take is: the first to the last 10 ms block above a
// level threshold, widened by head and tail margins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qrn {

// Block length of the level scan: 10 ms at 48 kHz.
inline constexpr std::size_t SPEECH_BLOCK = 480;

// Sample indices into the take, ends exclusive:
// src_start <= measure_start < measure_end <= src_end <= length.
struct SpeechSpan {
    std::size_t src_start = 0;     // what the line keeps, margins included
    std::size_t src_end = 0;
    std::size_t measure_start = 0; // the speech itself
    std::size_t measure_end = 0;

    friend bool operator==(const SpeechSpan&, const SpeechSpan&) = default;
};

// Nothing when no block is strictly louder than `threshold_db` (dBFS of the
// block's mean square).
std::optional<SpeechSpan> detect_speech_span(std::span<const float> samples, double threshold_db,
                                             std::uint32_t head_margin_ms,
                                             std::uint32_t tail_margin_ms);

} // namespace qrn
