/*
 * Finds the speech in a take by scanning 480-sample blocks and noting the first and the last block
 * whose level is above the threshold. Quiet blocks between them stay inside the span. The found
 * span is then widened by the margins, converted at 48 samples per ms, and clipped to the take.
 */
#include "qrn-audio/speech_span.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qrn {

namespace {

// The margin conversion assumes a 48 kHz take.
constexpr std::uint64_t SAMPLES_PER_MS = 48;

// 10 * log10 of the block's mean square; -inf for a silent block.
double block_level(std::span<const float> block)
{
    double sum = 0.0;
    for (float s : block) {
        const double v = s;
        sum += v * v;
    }
    const double mean = sum / static_cast<double>(block.size());
    // This also catches a NaN mean, so a block with a NaN sample counts as silent; a block is
    // never empty, because the loop starts it below the size.
    if (!(mean > 0.0)) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(mean);
}

} // namespace

std::optional<SpeechSpan> detect_speech_span(std::span<const float> samples, double threshold_db,
                                             std::uint32_t head_margin_ms, std::uint32_t tail_margin_ms)
{
    std::optional<std::size_t> first_loud;
    std::size_t loud_end = 0;
    for (std::size_t start = 0; start < samples.size(); start += SPEECH_BLOCK) {
        // The final block can be shorter than SPEECH_BLOCK, and its level is averaged over its own
        // length.
        const auto block = samples.subspan(start, std::min(SPEECH_BLOCK, samples.size() - start));
        if (block_level(block) > threshold_db) {
            if (!first_loud) first_loud = start;
            loud_end = start + block.size();
        }
    }
    if (!first_loud) return std::nullopt;

    // The product is formed in 64 bits, so large margins do not wrap; 200 ms gives 9600 samples.
    const std::uint64_t head = head_margin_ms * SAMPLES_PER_MS;
    const std::uint64_t tail = tail_margin_ms * SAMPLES_PER_MS;
    SpeechSpan span;
    span.measure_start = *first_loud;
    span.measure_end = loud_end;
    // Clipped at the start of the take instead of going below 0.
    span.src_start = span.measure_start > head ? span.measure_start - static_cast<std::size_t>(head) : 0;
    // Example: a loud end at 10000 with a tail of 9600 in a 15000-sample take gives 15000.
    span.src_end = static_cast<std::size_t>(std::min<std::uint64_t>(loud_end + tail, samples.size()));
    return span;
}

} // namespace qrn
