#include "qrn-build/engine_output.hpp"

#include "qrn-audio/stereo_frame.hpp"
#include "qrn-audio/wav_reader.hpp"

#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::int32_t> tone(std::size_t frames, std::size_t channels, double full_scale)
{
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            values.push_back(static_cast<std::int32_t>(std::lround(full_scale * (c == 0 ? 0.5 : 0.25) *
                                                                    std::sin(static_cast<double>(i) / 7.0))));
    return values;
}

std::vector<std::uint8_t> f64_samples(std::size_t count)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = 0.1;
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    return out;
}

struct Facts {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    SampleKind kind;
    std::uint64_t frames;
};

Facts facts_of(const fs::path& path)
{
    auto reader = WavReader::open(path);
    EXPECT_TRUE(reader);
    if (!reader) return {};
    const WavFormat f = reader->format();
    return {f.channels, f.sample_rate, f.bits_per_sample, f.kind, f.frames()};
}

// What happens to each kind of engine output: kept byte for byte, converted
// to mono 48 kHz float (with its frames), or refused with its message.
TEST(EngineOutput, KeepsConvertsOrRefusesEachKind)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool kept;
        std::optional<std::uint64_t> converted_frames;
        std::string error;
    } cases[] = {
        {"mono 48k 16-bit", test::wav_bytes({.data = test::int_samples(tone(4800, 1, 32767), 2)}), true, {}, ""},
        {"mono 48k 24-bit", test::wav_bytes({.bits = 24, .data = test::int_samples(tone(480, 1, 8388607), 3)}), true, {}, ""},
        {"mono 48k float", test::wav_bytes({.tag = 3, .bits = 32, .data = test::float_samples({0.1f, -0.2f})}), true, {}, ""},
        {"mono 48k 16-bit without samples", test::wav_bytes({}), true, {}, ""},
        {"stereo 24k 16-bit", test::wav_bytes({.channels = 2, .rate = 24000, .data = test::int_samples(tone(2400, 2, 32767), 2)}),
         false, 4800, ""},
        {"mono 48k 8-bit", test::wav_bytes({.bits = 8, .data = test::int_samples(tone(4800, 1, 127), 1)}), false, 4800, ""},
        {"stereo 48k float", test::wav_bytes({.tag = 3, .channels = 2, .bits = 32, .data = test::float_samples({0.5f, 0.25f, 0.5f})}),
         false, 1, ""},
        {"mono 48k 64-bit float", test::wav_bytes({.tag = 3, .bits = 64, .data = f64_samples(480)}), false, {},
         "エンジンの出力が対応していない形式です(Float 64bit)"},
        {"4-bit integers", test::wav_bytes({.tag = 0xFFFE, .bits = 8, .valid_bits = 4, .data = std::vector<std::uint8_t>(48, 0)}),
         false, {}, "エンジンの出力が対応していない形式です(Int 4bit)"},
        {"rate 0", test::wav_bytes({.channels = 2, .rate = 0, .data = test::int_samples(tone(10, 2, 1000), 2)}), false, {},
         "エンジンの出力の形式が不正です(チャンネル数 2、0 Hz)"},
        {"no channels", test::wav_bytes({.channels = 0, .block_align = 2, .data = {1, 2}}), false, {},
         "エンジンの出力の形式が不正です(チャンネル数 0、48000 Hz)"},
        {"3601 samples at 1 Hz", test::wav_bytes({.rate = 1, .data = test::int_samples(tone(3601, 1, 32767), 2)}), false, {},
         "エンジンの出力が長すぎます(3601.00 秒、上限 1 時間)"},
        {"stereo 24k without samples", test::wav_bytes({.channels = 2, .rate = 24000}), false, {},
         "エンジンの出力に音声がありません"},
        {"empty body", {}, false, {}, "エンジンの出力を WAV として読めません: "},
        {"no WAV", {'<', 'h', 't', 'm', 'l', '>', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, false, {},
         "エンジンの出力を WAV として読めません: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "S01_L001.synth.tmp";
        test::write_bytes(path, c.bytes);
        const auto accepted = accept_engine_output(path);
        if (!c.error.empty()) {
            ASSERT_FALSE(accepted) << c.name;
            EXPECT_TRUE(accepted.error().to_string().starts_with(c.error)) << c.name << ": " << accepted.error().to_string();
            EXPECT_EQ(test::read_bytes(path), c.bytes) << c.name;
            continue;
        }
        ASSERT_TRUE(accepted) << c.name << ": " << accepted.error().to_string();
        if (c.kept) {
            EXPECT_EQ(test::read_bytes(path), c.bytes) << c.name;
            continue;
        }
        const Facts f = facts_of(path);
        EXPECT_EQ(f.channels, 1) << c.name;
        EXPECT_EQ(f.rate, 48000u) << c.name;
        EXPECT_EQ(f.kind, SampleKind::Float) << c.name;
        EXPECT_EQ(f.bits, 32) << c.name;
        EXPECT_EQ(f.frames, *c.converted_frames) << c.name;
    }
}

// The hour is judged from the header, on the length once at 48 kHz, before
// any sample is read: the files are sparse, their samples never read.
TEST(EngineOutput, OutputPastTheHourIsRefusedFromItsHeader)
{
    const struct {
        const char* name;
        std::uint32_t rate;
        std::uint64_t frames;
        std::string error;
    } cases[] = {
        {"the hour at 48 kHz, kept", 48000, MAX_TRACK_SAMPLES, ""},
        {"a sample more", 48000, MAX_TRACK_SAMPLES + 1, "エンジンの出力が長すぎます(3600.01 秒、上限 1 時間)"},
        {"rounded past the hour at 96 kHz", 96000, 2 * MAX_TRACK_SAMPLES + 1,
         "エンジンの出力が長すぎます(3600.01 秒、上限 1 時間)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "S01_L001.synth.tmp";
        test::write_sparse_wav(path, {.rate = c.rate}, 2 * c.frames);
        const auto before = fs::file_size(path);
        const auto accepted = accept_engine_output(path);
        EXPECT_EQ(fs::file_size(path), before) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(accepted) << c.name << ": " << accepted.error().to_string();
            continue;
        }
        ASSERT_FALSE(accepted) << c.name;
        EXPECT_EQ(accepted.error().to_string(), c.error) << c.name;
    }
}

// Channels are averaged and integers scaled by 2^(bits-1); a partial last
// frame is dropped.
TEST(EngineOutput, MixesDownToTheMeanOfTheChannels)
{
    TempDir dir;
    const fs::path path = dir / "x.synth.tmp";
    test::write_bytes(path, test::wav_bytes({.channels = 2, .data = test::int_samples({16384, 0, -8192, -8192, 100}, 2)}));
    ASSERT_TRUE(accept_engine_output(path));
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader);
    std::vector<float> samples;
    ASSERT_TRUE(reader->read([&](std::span<const float> s) { samples.insert(samples.end(), s.begin(), s.end()); }));
    EXPECT_EQ(samples, (std::vector<float>{0.25f, -0.25f}));
}

} // namespace
} // namespace qrn
