#include "qrn-audio/voice_take.hpp"

#include "../support/flac_builder.hpp"
#include "../support/special_entries.hpp"
#include "../support/wav_builder.hpp"
#include "../support/wav_folder.hpp"
#include "qrn-audio/input_file.hpp"
#include "qrn-audio/stereo_frame.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace qrn {
namespace {

using test::WavSpec;
// How the build reports a refused take: content refused, or not read at all.
enum class Kind { Format, Read };

using VoiceTake = test::WavFolder;

std::vector<std::int32_t> ramp(std::size_t n, std::int32_t step, std::int32_t limit)
{
    std::vector<std::int32_t> out(n);
    std::int32_t v = -limit;
    for (auto& s : out) {
        s = v;
        v += step;
        if (v > limit) v = -limit;
    }
    return out;
}

void expect_error(const Result<std::vector<float>>& result, Kind kind, const std::string& message)
{
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(take_unreadable(result.error()) ? Kind::Read : Kind::Format, kind) << result.error().to_string();
    EXPECT_EQ(result.error().to_string(), message);
}

TEST_F(VoiceTake, AcceptsMonoIntegerAndFloatWav)
{
    struct Case {
        std::uint16_t tag;
        std::uint16_t bits;
        std::uint16_t valid_bits;
        std::vector<std::uint8_t> data;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {1, 16, 0, test::int_samples({16384, -32768, 1}, 2), {0.5f, -1.0f, 1.0f / 32768}},
        {1, 24, 0, test::int_samples({4194304, -8388608}, 3), {0.5f, -1.0f}},
        {1, 32, 0, test::int_samples({1073741824, INT32_MIN}, 4), {0.5f, -1.0f}},
        {3, 32, 0, test::float_samples({0.25f, -2.0f}), {0.25f, -2.0f}},
        {0xFFFE, 16, 0, test::int_samples({-16384}, 2), {-0.5f}},
        {0xFFFE, 24, 0, test::int_samples({8388607}, 3), {8388607.0f / 8388608}},
        // 24 valid bits in a 32-bit container: the low byte is padding.
        {0xFFFE, 32, 24, test::int_samples({4194304 << 8}, 4), {0.5f}},
    };
    int i = 0;
    for (const Case& c : cases) {
        WavSpec spec{.tag = c.tag, .bits = c.bits, .valid_bits = c.valid_bits, .data = c.data};
        if (c.tag == 0xFFFE && c.bits == 32 && c.valid_bits == 0) spec.subformat = 3;
        auto take = read_voice_take(wav("take" + std::to_string(i++) + ".wav", spec));
        ASSERT_TRUE(take) << take.error().to_string();
        EXPECT_EQ(*take, c.expected);
    }
}

TEST_F(VoiceTake, RefusesWavLayoutsWithTheirMessages)
{
    struct Case {
        WavSpec spec;
        std::string message;
    };
    const auto layout = [](const char* what) {
        return std::string("対応していない形式です（") + what + "。16/24/32bit 整数、32bit 浮動小数に対応）";
    };
    const Case cases[] = {
        {{.channels = 2, .data = test::int_samples({1, 2}, 2)}, "モノラルではありません（チャンネル数 2）"},
        {{.channels = 6, .data = test::int_samples({1, 2, 3, 4, 5, 6}, 2)}, "モノラルではありません（チャンネル数 6）"},
        {{.rate = 0, .data = test::int_samples({1}, 2)}, "サンプルレートが 0 です"},
        {{.bits = 8, .data = test::int_samples({1}, 1)}, layout("Int 8bit")},
        {{.tag = 3, .bits = 64, .data = std::vector<std::uint8_t>(8)}, layout("Float 64bit")},
        {{.tag = 3, .bits = 16, .data = std::vector<std::uint8_t>(2)}, layout("Float 16bit")},
        {{.tag = 0xFFFE, .bits = 24, .valid_bits = 20, .data = test::int_samples({0}, 3)}, layout("Int 20bit")},
        {{.data = {}}, "サンプルがありません"},
        {{.tag = 3, .bits = 32, .data = test::float_samples({0.0f, NAN})}, "非有限の値(NaN/Inf)を含みます"},
        {{.tag = 3, .bits = 32, .data = test::float_samples({INFINITY})}, "非有限の値(NaN/Inf)を含みます"},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto take = read_voice_take(wav("bad" + std::to_string(i++) + ".wav", c.spec));
        expect_error(take, Kind::Format, c.message);
    }
}

TEST_F(VoiceTake, CutOffFilesAreFormatErrorsNeverZeros)
{
    // The data chunk announces four samples; the file holds two.
    WavSpec spec{.data = test::int_samples({100, 200}, 2), .data_size = 8};
    expect_error(read_voice_take(wav("cut.wav", spec)), Kind::Format, TRUNCATED_MESSAGE);

    // Cut inside the header.
    auto bytes = test::wav_bytes({.data = test::int_samples({100, 200}, 2)});
    bytes.resize(30);
    test::write_bytes(dir_ / "head.wav", bytes);
    expect_error(read_voice_take(dir_ / "head.wav"), Kind::Format, TRUNCATED_MESSAGE);

    // A FLAC file cut in the middle of its frames.
    std::vector<std::int32_t> samples = ramp(20000, 37, 30000);
    ASSERT_TRUE(test::write_flac(dir_ / "full.flac", samples, 1, 16, 48000));
    auto flac = test::read_bytes(dir_ / "full.flac");
    flac.resize(flac.size() / 2);
    test::write_bytes(dir_ / "cut.flac", flac);
    expect_error(read_voice_take(dir_ / "cut.flac"), Kind::Format, TRUNCATED_MESSAGE);

    // The same without an announced length: the file ends inside a frame.
    auto unknown = flac;
    auto info = test::get_streaminfo(unknown);
    info.total = 0;
    test::set_streaminfo(unknown, info);
    test::write_bytes(dir_ / "cut-unknown.flac", unknown);
    expect_error(read_voice_take(dir_ / "cut-unknown.flac"), Kind::Format, TRUNCATED_MESSAGE);

    // Cut inside STREAMINFO.
    flac.resize(20);
    test::write_bytes(dir_ / "head.flac", flac);
    expect_error(read_voice_take(dir_ / "head.flac"), Kind::Format, TRUNCATED_MESSAGE);
}

TEST_F(VoiceTake, MissingOrFolderPathsAreReadErrors)
{
    const auto missing = dir_ / "S01_L001.wav";
    expect_error(read_voice_take(missing), Kind::Read, "ファイルがありません: " + path_to_utf8(missing));
    std::filesystem::create_directory(dir_ / "S01_L002.wav");
    expect_error(read_voice_take(dir_ / "S01_L002.wav"), Kind::Read,
                 "ファイルがありません: " + path_to_utf8(dir_ / "S01_L002.wav"));
    // A FIFO is no take either, and never blocks the reader.
    if (const auto why = qrn::testing::make_fifo(dir_ / "S01_L003.flac"); !why.empty()) GTEST_SKIP() << why;
    expect_error(read_voice_take(dir_ / "S01_L003.flac"), Kind::Read,
                 "ファイルがありません: " + path_to_utf8(dir_ / "S01_L003.flac"));
}

TEST_F(VoiceTake, UnreadableFileIsAReadError)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits that keep a file's owner from reading it";
#endif
    const auto path = wav("locked.wav", {.data = test::int_samples({1}, 2)});
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (std::FILE* probe = std::fopen(path_to_utf8(path).c_str(), "rb")) { // running with rights that ignore modes
        std::fclose(probe);
        GTEST_SKIP() << "permissions are not enforced for this user";
    }
    auto take = read_voice_take(path);
    ASSERT_FALSE(take);
    EXPECT_TRUE(take_unreadable(take.error()));
    EXPECT_NE(take.error().to_string().find("ファイルを開けません"), std::string::npos);
}

TEST_F(VoiceTake, FlacMatchesTheWavOfTheSameSamples)
{
    struct Case {
        unsigned bits;
        std::int32_t limit;
    };
    for (const Case c : {Case{16, 32767}, Case{24, 8388607}}) {
        const auto samples = ramp(5000, c.limit / 700, c.limit);
        const std::string stem = "bits" + std::to_string(c.bits);
        ASSERT_TRUE(test::write_flac(dir_ / (stem + ".flac"), samples, 1, c.bits, 48000));
        const auto wav_path = wav(stem + ".wav", {.bits = static_cast<std::uint16_t>(c.bits),
                                                  .data = test::int_samples(samples, c.bits / 8)});
        auto from_flac = read_voice_take(dir_ / (stem + ".flac"));
        auto from_wav = read_voice_take(wav_path);
        ASSERT_TRUE(from_flac) << from_flac.error().to_string();
        ASSERT_TRUE(from_wav) << from_wav.error().to_string();
        EXPECT_EQ(*from_flac, *from_wav) << c.bits;
        EXPECT_EQ(from_flac->size(), 5000u);
    }
}

TEST_F(VoiceTake, FlacDepthsScaleByTheirOwnFullScale)
{
    // 12 bits: 1 / 2048 per step. 32 bits: 1 / 2^31.
    ASSERT_TRUE(test::write_flac(dir_ / "b12.flac", {1024, -2048, 2047, 1}, 1, 12, 48000));
    auto b12 = read_voice_take(dir_ / "b12.flac");
    ASSERT_TRUE(b12) << b12.error().to_string();
    EXPECT_EQ(*b12, (std::vector<float>{0.5f, -1.0f, 2047.0f / 2048, 1.0f / 2048}));

    ASSERT_TRUE(test::write_flac(dir_ / "b32.flac", {1 << 30, INT32_MIN, 0}, 1, 32, 48000));
    auto b32 = read_voice_take(dir_ / "b32.flac");
    ASSERT_TRUE(b32) << b32.error().to_string();
    EXPECT_EQ(*b32, (std::vector<float>{0.5f, -1.0f, 0.0f}));
}

TEST_F(VoiceTake, DecoderIsChosenByTheExtensionAlone)
{
    ASSERT_TRUE(test::write_flac(dir_ / "S01_L001.FLAC", {100, 200, 300}, 1, 16, 48000));
    auto upper = read_voice_take(dir_ / "S01_L001.FLAC");
    ASSERT_TRUE(upper) << upper.error().to_string();
    EXPECT_EQ(upper->size(), 3u);

    // WAV content under a .flac name goes to the FLAC decoder and fails there;
    // FLAC content under a .wav name fails in the WAV reader.
    const auto wav_bytes = test::wav_bytes({.data = test::int_samples({1, 2}, 2)});
    test::write_bytes(dir_ / "S01_L002.flac", wav_bytes);
    expect_error(read_voice_take(dir_ / "S01_L002.flac"), Kind::Format, "FLAC ファイルではありません");
    std::filesystem::copy_file(dir_ / "S01_L001.FLAC", dir_ / "S01_L003.wav");
    expect_error(read_voice_take(dir_ / "S01_L003.wav"), Kind::Format, "RIFF ヘッダーがありません");
    std::filesystem::copy_file(dir_ / "S01_L001.FLAC", dir_ / "S01_L004");
    expect_error(read_voice_take(dir_ / "S01_L004"), Kind::Format, "RIFF ヘッダーがありません");
}

TEST_F(VoiceTake, FlacRefusals)
{
    ASSERT_TRUE(test::write_flac(dir_ / "stereo.flac", {1, 2, 3, 4}, 2, 16, 48000));
    expect_error(read_voice_take(dir_ / "stereo.flac"), Kind::Format, "モノラルではありません（チャンネル数 2）");

    // Noise, so that the file is far longer than what the decoder reads ahead.
    std::vector<std::int32_t> noise(200000);
    std::uint32_t seed = 1;
    for (auto& s : noise) s = static_cast<std::int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    ASSERT_TRUE(test::write_flac(dir_ / "mono.flac", noise, 1, 16, 48000));
    auto bytes = test::read_bytes(dir_ / "mono.flac");

    auto zero_rate = bytes;
    auto info = test::get_streaminfo(zero_rate);
    info.rate = 0;
    test::set_streaminfo(zero_rate, info);
    test::write_bytes(dir_ / "rate0.flac", zero_rate);
    expect_error(read_voice_take(dir_ / "rate0.flac"), Kind::Format, "サンプルレートが 0 です");

    // More audio than STREAMINFO announces: refused, and decoding stops there.
    auto longer = bytes;
    info = test::get_streaminfo(longer);
    info.total = 1000;
    test::set_streaminfo(longer, info);
    test::write_bytes(dir_ / "longer.flac", longer);
    expect_error(read_voice_take(dir_ / "longer.flac"), Kind::Format, "FLAC のサンプル数がストリーム情報と合いません");

    // A flipped byte in the middle of the audio breaks a frame.
    auto corrupt = bytes;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    test::write_bytes(dir_ / "corrupt.flac", corrupt);
    auto take = read_voice_take(dir_ / "corrupt.flac");
    ASSERT_FALSE(take);
    EXPECT_FALSE(take_unreadable(take.error()));
    EXPECT_TRUE(take.error().to_string().starts_with("FLAC の復号に失敗しました: ")) << take.error().to_string();

    test::write_bytes(dir_ / "empty.flac", {});
    expect_error(read_voice_take(dir_ / "empty.flac"), Kind::Format, "FLAC ファイルが空です");
}

TEST_F(VoiceTake, OtherRatesAreConvertedTo48k)
{
    const auto samples = ramp(44100, 97, 20000);
    auto take = read_voice_take(wav("cd.wav", {.rate = 44100, .data = test::int_samples(samples, 2)}));
    ASSERT_TRUE(take) << take.error().to_string();
    EXPECT_EQ(take->size(), 48000u);

    ASSERT_TRUE(test::write_flac(dir_ / "cd.flac", samples, 1, 16, 44100));
    auto flac = read_voice_take(dir_ / "cd.flac");
    ASSERT_TRUE(flac) << flac.error().to_string();
    EXPECT_EQ(*flac, *take);

    auto one = read_voice_take(wav("one96.wav", {.rate = 96000, .data = test::int_samples({16384}, 2)}));
    ASSERT_TRUE(one) << one.error().to_string();
    EXPECT_EQ(one->size(), 1u);

    expect_error(read_voice_take(wav("one192.wav", {.rate = 192000, .data = test::int_samples({16384}, 2)})),
                 Kind::Format, "音声が短すぎます（48kHz に変換すると空になります）");
}

} // namespace
} // namespace qrn

namespace qrn {
namespace {

// A take longer than an hour once at 48 kHz is refused from its header, by
// the resampler's length rule, before any sample is decoded: the large one
// here is a sparse file whose samples are never read. A FLAC stream that
// does not announce its length is stopped when its decoding passes the hour.
TEST_F(VoiceTake, ATakePastTheHourIsRefusedBeforeItIsDecoded)
{
    const auto too_long = [](const char* seconds) {
        return fmt::format("音声が長すぎます（{} 秒、上限 1 時間）", seconds);
    };
    // 3601 samples at 1 Hz.
    wav("slow.wav", {.rate = 1, .data = test::int_samples(std::vector<std::int32_t>(3601, 1000), 2)});
    // 2 * 172,800,000 + 1 frames at 96 kHz: round(172,800,000.5) is one past the hour.
    test::write_sparse_wav(dir_ / "sparse.wav", {.rate = 96000}, 2 * (2 * MAX_TRACK_SAMPLES + 1));
    // A FLAC stream of 1000 samples whose STREAMINFO claims one past the hour.
    ASSERT_TRUE(test::write_flac(dir_ / "claims.flac", ramp(1000, 37, 3000), 1, 16, 48000));
    auto claims = test::read_bytes(dir_ / "claims.flac");
    auto info = test::get_streaminfo(claims);
    info.total = MAX_TRACK_SAMPLES + 1;
    test::set_streaminfo(claims, info);
    test::write_bytes(dir_ / "claims.flac", claims);
    // 36,001 samples at 10 Hz with no announced length.
    ASSERT_TRUE(test::write_flac(dir_ / "unknown.flac", std::vector<std::int32_t>(36001, 500), 1, 16, 10));
    auto unknown = test::read_bytes(dir_ / "unknown.flac");
    info = test::get_streaminfo(unknown);
    info.total = 0;
    test::set_streaminfo(unknown, info);
    test::write_bytes(dir_ / "unknown.flac", unknown);

    const struct {
        const char* name;
        std::string message;
        bool header_tells;
    } cases[] = {
        {"slow.wav", too_long("3601.00"), true},
        {"sparse.wav", too_long("3600.01"), true},
        {"claims.flac", too_long("3600.01"), true},
        {"unknown.flac", "音声が長すぎます（上限 1 時間）", false},
    };
    for (const auto& c : cases) {
        const auto path = dir_ / c.name;
        expect_error(read_voice_take(path), Kind::Format, c.message);
        if (std::string(c.name) == "sparse.wav") continue; // not read into memory
        const auto bytes = test::read_bytes(path);
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const auto header = check_take_header(view, codec_by_extension(path));
        EXPECT_EQ(header.has_value(), !c.header_tells) << c.name;
        if (!header) {
            EXPECT_EQ(header.error().to_string(), c.message) << c.name;
        }
    }
}

TEST_F(VoiceTake, BytesInMemoryDecodeAsTheirFileDoes)
{
    const auto samples = ramp(30000, 97, 20000);
    wav("rate.wav", {.rate = 44100, .data = test::int_samples(samples, 2)});
    wav("float.wav", {.tag = 3, .bits = 32, .data = test::float_samples({0.25f, -0.5f, 0.75f})});
    wav("stereo.wav", {.channels = 2, .data = test::int_samples({1, 2, 3, 4}, 2)});
    wav("cut.wav", {.data = test::int_samples({100, 200}, 2), .data_size = 8});
    ASSERT_TRUE(test::write_flac(dir_ / "deep.flac", samples, 1, 24, 32000));
    auto half = test::read_bytes(dir_ / "deep.flac");
    half.resize(half.size() / 2);
    test::write_bytes(dir_ / "cut.flac", half);
    test::write_bytes(dir_ / "flac-named.wav", test::read_bytes(dir_ / "deep.flac"));

    for (const char* name : {"rate.wav", "float.wav", "stereo.wav", "cut.wav", "deep.flac", "cut.flac", "flac-named.wav"}) {
        const auto path = dir_ / name;
        const auto bytes = test::read_bytes(path);
        const auto from_file = read_voice_take(path);
        const auto from_memory =
            decode_voice_take({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, codec_by_extension(path));
        ASSERT_EQ(from_memory.has_value(), from_file.has_value()) << name;
        if (from_file) {
            EXPECT_EQ(*from_memory, *from_file) << name;
        } else {
            EXPECT_EQ(from_memory.error(), from_file.error()) << name;
        }
        // The header check refuses only what decoding refuses, and as it does.
        const auto header =
            check_take_header({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, codec_by_extension(path));
        if (from_memory) {
            EXPECT_TRUE(header) << name;
        } else if (!header) {
            EXPECT_EQ(header.error(), from_memory.error()) << name;
        }
    }
}

} // namespace
} // namespace qrn
