// The worked numbers of the audio chain in one table: each row computes a
// value with the real code and states what it must be.

#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"
#include "qrn-audio/limiter.hpp"
#include "qrn-audio/loudness.hpp"
#include "qrn-audio/normalize.hpp"
#include "qrn-audio/resampler.hpp"
#include "qrn-audio/sound_asset.hpp"
#include "qrn-audio/speech_span.hpp"
#include "qrn-audio/voice_take.hpp"
#include "qrn-export/wavio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace qrn {
namespace {

struct Row {
    const char* what;
    std::function<double()> actual;
    double expected;
    double tolerance = 0.0;
};

// One folder for the rows' files, removed when the program ends.
const testing::TempDir& dir()
{
    static const testing::TempDir folder;
    return folder;
}

double take_length(std::uint32_t rate, std::size_t n)
{
    const auto path = dir() / ("take" + std::to_string(rate) + "-" + std::to_string(n) + ".wav");
    test::write_bytes(path, test::wav_bytes({.rate = rate, .data = std::vector<std::uint8_t>(2 * n, 0x10)}));
    auto take = read_voice_take(path);
    return take ? static_cast<double>(take->size()) : -1.0; // -1: refused
}

double resampled_length(std::size_t n, std::uint32_t from)
{
    return static_cast<double>(resample_mono(std::vector<float>(n, 0.1f), from, 48000)->size());
}

std::vector<float> sine(std::size_t n, double amplitude)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = float(amplitude * std::sin(2 * std::numbers::pi * 997 * i / 48000.0));
    return out;
}

std::int32_t stored_i24(float sample)
{
    const auto path = dir() / "i24.wav";
    EXPECT_TRUE(write_wav_i24_stereo(path, std::vector<StereoFrame>{{sample, 0.0f}}));
    const auto bytes = test::read_bytes(path);
    return static_cast<std::int32_t>((bytes[68] << 8) | (bytes[69] << 16) | (bytes[70] << 24)) >> 8;
}

std::vector<StereoFrame> click_at_10000()
{
    std::vector<StereoFrame> frames(20000, {0.5f, 0.5f});
    frames[10000] = {1.0f, 1.0f};
    limit_stereo(frames, -1.0);
    return frames;
}

TEST(AudioNumbers, WorkedExamples)
{
    const Row rows[] = {
        // Resampling and takes.
        {"1025 samples from 44,100 Hz", [] { return resampled_length(1025, 44100); }, 1116},
        {"  ... the peak of an impulse at sample 0 stays at sample 0", [] {
             std::vector<float> impulse(1025, 0.0f);
             impulse[0] = 1.0f;
             const auto out = *resample_mono(impulse, 44100, 48000);
             return double(std::ranges::max_element(out) - out.begin());
         }, 0},
        {"take of 44,100 samples at 44,100 Hz", [] { return take_length(44100, 44100); }, 48000},
        {"take of 1 sample at 96,000 Hz: round(0.5)", [] { return take_length(96000, 1); }, 1},
        {"take of 1 sample at 192,000 Hz: round(0.25), refused", [] { return take_length(192000, 1); }, -1},
        {"wav_length_48k of 44,101 frames at 44.1 kHz", [] {
             const auto path = dir() / "len.wav";
             test::write_bytes(path, test::wav_bytes({.rate = 44100, .data = std::vector<std::uint8_t>(44101 * 2)}));
             return double(*wav_length_48k(path));
         }, 48001},
        {"44,100 stereo frames at 44.1 kHz read as 48 kHz", [] {
             const auto path = dir() / "cd.wav";
             test::write_bytes(path, test::wav_bytes({.channels = 2, .rate = 44100,
                                                      .data = std::vector<std::uint8_t>(44100 * 4, 0x20)}));
             return double(read_wav_stereo_48k(path)->size());
         }, 48000},
        // Speech span, gain and fades.
        {"tone from sample 1000: measure_start", [] {
             std::vector<float> t(5000, 0.0f);
             std::fill(t.begin() + 1000, t.end(), 0.1f);
             return double(detect_speech_span(t, -50, 30, 0)->measure_start);
         }, 960},
        {"  ... src_start with a 30 ms head margin", [] {
             std::vector<float> t(5000, 0.0f);
             std::fill(t.begin() + 1000, t.end(), 0.1f);
             return double(detect_speech_span(t, -50, 30, 0)->src_start);
         }, 0},
        {"measured -30, target -17.3: requested", [] { return clamp_norm_gain(-30, -17.3, 24, 12)->requested_gain_db; }, 12.7, 1e-12},
        {"  ... applied", [] { return clamp_norm_gain(-30, -17.3, 24, 12)->norm_gain_db; }, 12.7, 1e-12},
        {"measured -50: requested", [] { return clamp_norm_gain(-50, -17.3, 24, 12)->requested_gain_db; }, 32.7, 1e-12},
        {"  ... applied (clamped)", [] { return clamp_norm_gain(-50, -17.3, 24, 12)->norm_gain_db; }, 24.0},
        {"fade of 100 samples: samples below full level", [] {
             std::vector<float> s(100, 1.0f);
             apply_edge_fades(s);
             return double(std::ranges::count_if(s, [](float v) { return v < 1.0f; }));
         }, 100},
        {"fade of 10,000 samples: samples below full level", [] {
             std::vector<float> s(10000, 1.0f);
             apply_edge_fades(s);
             return double(std::ranges::count_if(s, [](float v) { return v < 1.0f; }));
         }, 480},
        // Loudness.
        {"997 Hz full-scale sine in one channel, LUFS", [] {
             const auto s = sine(5 * 48000, 1.0);
             std::vector<StereoFrame> f(s.size());
             for (std::size_t i = 0; i < s.size(); ++i) f[i] = {s[i], 0.0f};
             return *loudness_stereo(f);
         }, -3.01, 0.01},
        {"mono copied to both channels reads 10 log10 2 louder", [] {
             const auto s = sine(48000, 0.1);
             std::vector<StereoFrame> f(s.size());
             for (std::size_t i = 0; i < s.size(); ++i) f[i] = {s[i], s[i]};
             return *loudness_stereo(f) - *loudness_mono(s);
         }, 3.0103, 1e-4},
        // Limiter.
        {"click at 10,000, -1 dB: first frame turned down", [] {
             const auto f = click_at_10000();
             return double(std::ranges::find_if(f, [](const StereoFrame& x) { return x.left != 0.5f; }) - f.begin());
         }, 10000 - 239},
        {"  ... the click's level", [] { return double(click_at_10000()[10000].left); }, 0.8912509381337456, 1e-7},
        {"  ... 50 ms after it, the gain has released 1 - 1/e of the way", [] {
             const auto f = click_at_10000();
             // From the gain at the click's window end (frame 10,239) on, the
             // release follows t += (1 - t) r with r = 1 - e^(-1/2400).
             const double start = f[10239].left / 0.5, end = f[10239 + 2400].left / 0.5;
             return (end - start) / (1.0 - start);
         }, 1.0 - std::exp(-1.0), 1e-3},
        // The 24-bit writer.
        {"24-bit: 1.5 stores", [] { return double(stored_i24(1.5f)); }, 8388607},
        {"24-bit: -1.5 stores", [] { return double(stored_i24(-1.5f)); }, -8388607},
        {"24-bit: -1.0 stores", [] { return double(stored_i24(-1.0f)); }, -8388607},
        {"24-bit: 0.5 stores 4194303.5 rounded away from zero", [] { return double(stored_i24(0.5f)); }, 4194304},
        {"24-bit: NaN stores", [] { return double(stored_i24(NAN)); }, 0},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(row.actual(), row.expected, row.tolerance) << row.what;
    }
}

} // namespace
} // namespace qrn
