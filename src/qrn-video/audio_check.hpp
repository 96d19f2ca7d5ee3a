#pragma once
// Proof that the sound of a new video is the mix, complete and in time with
// the picture: its audio decoded back to samples and compared with the mix
// in length and by the lag of their cross-correlation. Both sides are read
// as streams, keeping only what the comparison uses: their lengths, the
// first ten seconds of the mix (or ten seconds from its first sound when it
// starts quietly) and the stretch of the decoded sound around that window.

#include "qrn-base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

inline constexpr float SILENCE_LEVEL = 0.001f;
inline constexpr std::uint64_t LENGTH_TOLERANCE = 1024;
inline constexpr std::size_t ANALYSIS_WINDOW = 480'000;
inline constexpr std::size_t MAX_LAG = 2048;
inline constexpr std::int64_t LAG_TOLERANCE = 2;

// ffmpeg decoding the file's audio to mono 32-bit floats at 48 kHz on its
// standard output.
std::vector<std::string> decode_audio_args(std::string_view path);

// Little-endian 32-bit floats; up to three trailing bytes are ignored.
std::vector<float> f32_samples_from_bytes(std::string_view bytes);

// Empty, or no sample of magnitude SILENCE_LEVEL or more.
bool is_silent(std::span<const float> samples);

// Little-endian floats from bytes that arrive in pieces of any size.
class F32Stream {
public:
    // The whole samples the bytes complete, handed to `out`.
    template <class Out>
    void feed(std::string_view bytes, Out&& out);

private:
    void decode(std::string_view bytes, std::vector<float>& samples);
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
    std::vector<float> samples_;
};

// What the comparison keeps of the mix.
struct ReferenceSummary {
    std::uint64_t length = 0;
    bool silent = true;
    std::uint64_t window_start = 0;
    std::vector<float> window;
};

// The mix's mono samples, fed in order.
class ReferenceScan {
public:
    void feed(std::span<const float> samples);
    ReferenceSummary finish() &&;

private:
    std::uint64_t length_ = 0;
    double head_energy_ = 0.0; // over the first ANALYSIS_WINDOW samples
    std::vector<float> head_;
    bool sounded_ = false;
    std::uint64_t first_sound_ = 0;
    std::vector<float> from_sound_; // up to ANALYSIS_WINDOW samples from the first sound on
};

// What the comparison keeps of the decoded sound: its length, and the
// stretch that lines up with the reference window, widened by the largest
// lag on both sides (zeros where the decoded sound has no sample).
class DecodedScan {
public:
    explicit DecodedScan(const ReferenceSummary& reference, std::size_t max_lag = MAX_LAG);
    void feed(std::span<const float> samples);
    std::uint64_t length() const { return length_; }
    std::span<const float> stretch() const { return stretch_; }

private:
    std::int64_t stretch_start_ = 0; // index in the decoded sound of stretch_[0]
    std::vector<float> stretch_;
    std::uint64_t length_ = 0;
};

// The findings: a length that differs by more than LENGTH_TOLERANCE, then,
// unless the mix is silent, a lag of more than LAG_TOLERANCE samples.
std::vector<std::string> alignment_findings(const ReferenceSummary& reference, const DecodedScan& decoded);

// The same over whole buffers.
std::vector<std::string> check_audio_alignment(std::span<const float> reference, std::span<const float> decoded);

// The lag (decoded late is positive) at which the window best matches the
// decoded sound around `start`, searched within ±max_lag.
std::int64_t cross_correlation_lag(std::span<const float> window, std::span<const float> decoded, std::size_t start,
                                   std::size_t max_lag);
// The same with the decoded stretch already cut: stretch[i] is the decoded
// sample at start − max_lag + i, window length + 2 × max_lag long.
std::int64_t stretch_lag(std::span<const float> window, std::span<const float> stretch, std::size_t max_lag);

// Video of `frames` frames at `fps` against `samples` decoded samples: they
// may differ by one frame and LENGTH_TOLERANCE samples.
std::vector<std::string> check_av_length(std::int64_t frames, std::uint32_t fps, std::uint64_t samples);

template <class Out>
void F32Stream::feed(std::string_view bytes, Out&& out)
{
    decode(bytes, samples_);
    if (!samples_.empty()) out(std::span<const float>(samples_));
}

} // namespace qrn
