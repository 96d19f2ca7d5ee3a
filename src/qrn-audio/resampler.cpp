#include "qrn-audio/resampler.hpp"

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <soxr.h>

namespace qrn {

namespace {

struct SoxrDeleter {
    void operator()(soxr_t converter) const { soxr_delete(converter); }
};

} // namespace

std::uint64_t resampled_length(std::uint64_t count, std::uint32_t from_rate, std::uint32_t to_rate)
{
    return saturate_cast<std::uint64_t>(std::round(static_cast<double>(count) * to_rate / from_rate));
}

Result<std::vector<float>> resample_mono(std::span<const float> samples, std::uint32_t from_rate,
                                         std::uint32_t to_rate)
{
    if (from_rate == to_rate || samples.empty()) return std::vector<float>(samples.begin(), samples.end());

    const std::uint64_t target = resampled_length(samples.size(), from_rate, to_rate);
    if (target > MAX_TRACK_SAMPLES) {
        return fail(fmt::format("変換後の音声が長すぎます: {} サンプル（上限 {}）", target, MAX_TRACK_SAMPLES));
    }
    std::vector<float> out(static_cast<std::size_t>(target));
    if (target == 0) return out;

    // Linear phase: libsoxr removes its own filter delay, so output sample 0
    // is the converted input sample 0.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    std::unique_ptr<soxr, SoxrDeleter> converter(
        soxr_create(from_rate, to_rate, 1, &error, &io, &quality, &runtime));
    if (error || !converter) return fail(fmt::format("{}", error ? error : "soxr_create"));

    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    while (out_pos < out.size()) {
        // No more input: a null input asks the converter to flush its tail.
        // Small pieces keep its working set in cache; a whole hour at once
        // would be copied into its queue first.
        const bool flushing = in_pos == samples.size();
        const std::size_t in_count = std::min(RESAMPLER_CHUNK, samples.size() - in_pos);
        std::size_t in_done = 0;
        std::size_t out_done = 0;
        error = soxr_process(converter.get(), flushing ? nullptr : samples.data() + in_pos, in_count, &in_done,
                             out.data() + out_pos, out.size() - out_pos, &out_done);
        if (error) return fail(fmt::format("{}", error));
        in_pos += in_done;
        out_pos += out_done;
        if (in_done == 0 && out_done == 0) break; // nothing more to come
    }
    // Whatever the converter did not give stays zero: the result is exactly
    // the target length.
    return out;
}

} // namespace qrn
