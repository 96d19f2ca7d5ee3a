#include "qrn-audio/sound_asset.hpp"

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/wav_builder.hpp"
#include "../support/wav_folder.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace qrn {
namespace {

using test::WavSpec;

using WavIo = test::WavFolder;

// ---- files written by libsndfile, an independent writer ----

std::filesystem::path sndfile_write(const std::filesystem::path& path, int format, int channels, int rate,
                                    const std::vector<int>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path_to_utf8(path).c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_write_int(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    sf_close(file);
    return path;
}

TEST_F(WavIo, AcceptanceTable)
{
    // Full-scale int samples (libsndfile scales them to each depth), at 48 kHz.
    // 30 samples: whole frames for 1, 2, 5 and 6 channels.
    std::vector<int> full = {INT32_MIN, 0x40000000, -0x40000000, 0, INT32_MAX,
                             0x20000000, -0x20000000, 0x10000000, 0x7F000000, 0};
    for (int i = 0; i < 20; ++i) full.push_back((i - 10) * 0x0ABCDEF1);
    struct Case {
        const char* what;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"8-bit unsigned mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"16-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"24-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"32-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"extensible 16-bit mono", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1},
        {"extensible 24-bit stereo", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2},
        {"extensible float stereo", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2},
        {"extensible 16-bit 5 channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 5},
        {"16-bit 6 channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6},
    };
    for (const Case& c : cases) {
        const auto path = sndfile_write(dir_ / "in.wav", c.format, c.channels, 48000, full);
        // What libsndfile reads back as float is what each depth holds.
        SF_INFO info{};
        SNDFILE* check = sf_open(path_to_utf8(path).c_str(), SFM_READ, &info);
        ASSERT_NE(check, nullptr);
        std::vector<float> stored(full.size());
        sf_command(check, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_read_float(check, stored.data(), static_cast<sf_count_t>(stored.size()));
        sf_close(check);

        auto frames = read_wav_stereo_48k(path);
        ASSERT_TRUE(frames) << c.what << ": " << frames.error().to_string();
        const std::size_t count = full.size() / c.channels;
        ASSERT_EQ(frames->size(), count) << c.what;
        for (std::size_t i = 0; i < count; ++i) {
            const float left = stored[i * c.channels];
            const float right = c.channels == 1 ? left : stored[i * c.channels + 1];
            EXPECT_FLOAT_EQ((*frames)[i].left, left) << c.what << " frame " << i;
            EXPECT_FLOAT_EQ((*frames)[i].right, right) << c.what << " frame " << i;
        }
    }
}

TEST_F(WavIo, IntegerScalingAndLayouts)
{
    struct Case {
        const char* what;
        WavSpec spec;
        std::vector<StereoFrame> expected;
    };
    const Case cases[] = {
        {"8-bit centred on zero", {.bits = 8, .data = test::int_samples({-128, 64, 0}, 1)},
         {{-1.0f, -1.0f}, {0.5f, 0.5f}, {0.0f, 0.0f}}},
        {"16-bit full scale 32768", {.bits = 16, .data = test::int_samples({-32768, 16384}, 2)},
         {{-1.0f, -1.0f}, {0.5f, 0.5f}}},
        {"24-bit full scale 8388608", {.channels = 2, .bits = 24, .data = test::int_samples({-8388608, 4194304}, 3)},
         {{-1.0f, 0.5f}}},
        {"12 valid bits in 16", {.tag = 0xFFFE, .bits = 16, .valid_bits = 12,
                                 .data = test::int_samples({-2048 << 4, 1024 << 4}, 2)},
         {{-1.0f, -1.0f}, {0.5f, 0.5f}}},
        {"6 channels: the first two", {.channels = 6, .bits = 16,
                                       .data = test::int_samples({1 << 14, -(1 << 14), 9, 9, 9, 9}, 2)},
         {{0.5f, -0.5f}}},
        {"7 samples of 6 channels: one frame", {.channels = 6, .bits = 16,
                                                .data = test::int_samples({1 << 14, 1 << 13, 9, 9, 9, 9, 9}, 2)},
         {{0.5f, 0.25f}}},
        {"float as it is", {.tag = 3, .channels = 2, .bits = 32, .data = test::float_samples({1.5f, -2.25f})},
         {{1.5f, -2.25f}}},
        {"a chunk before fmt, odd size", {.data = test::int_samples({16384}, 2),
                                          .before_fmt = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0}},
         {{0.5f, 0.5f}}},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto frames = read_wav_stereo_48k(wav("case" + std::to_string(i++) + ".wav", c.spec));
        ASSERT_TRUE(frames) << c.what << ": " << frames.error().to_string();
        EXPECT_EQ(*frames, c.expected) << c.what;
    }
}

TEST_F(WavIo, RefusalsWithTheirMessages)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    auto truncated = test::wav_bytes({.data = test::int_samples({1, 2}, 2), .data_size = 40});
    auto riff = test::wav_bytes({.data = test::int_samples({1}, 2)});
    riff[0] = 'X';
    auto wave = test::wav_bytes({.data = test::int_samples({1}, 2)});
    std::memcpy(wave.data() + 8, "AVI ", 4);
    auto header_cut = test::wav_bytes({.data = test::int_samples({1}, 2)});
    header_cut.resize(40);
    const Case cases[] = {
        {"64-bit float", test::wav_bytes({.tag = 3, .bits = 64, .data = std::vector<std::uint8_t>(16)}),
         "未対応のビット深度です: 64"},
        {"0 bits", test::wav_bytes({.bits = 0, .block_align = 2, .data = test::int_samples({1}, 2)}),
         "未対応のビット深度です: 0"},
        {"zero rate", test::wav_bytes({.rate = 0, .data = test::int_samples({1}, 2)}), "サンプルレートが 0 です"},
        {"no samples", test::wav_bytes({.data = {}}), "空の音声ファイル"},
        {"less than a frame", test::wav_bytes({.channels = 2, .data = test::int_samples({1}, 2)}), "空の音声ファイル"},
        {"data cut off", truncated, "ファイルが途中で切れています"},
        {"header cut off", header_cut, "ファイルが途中で切れています"},
        {"not RIFF", riff, "RIFF ヘッダーがありません"},
        {"not WAVE", wave, "WAVE ファイルではありません"},
        {"empty file", {}, "WAV ファイルが空です"},
        {"ADPCM", test::wav_bytes({.tag = 2, .bits = 4, .block_align = 1, .data = {1}}),
         "対応していない WAV の形式です（形式タグ 0x0002）"},
        {"no channels", test::wav_bytes({.channels = 0, .block_align = 2, .data = {1, 2}}), "WAV のチャンネル数が 0 です"},
        {"block of 3 bytes for 2 channels", test::wav_bytes({.channels = 2, .block_align = 3, .data = {1, 2, 3}}),
         "WAV のブロック長が不正です（3 バイト、2 チャンネル）"},
        {"float of 16 bits", test::wav_bytes({.tag = 3, .bits = 16, .data = {0, 0}}),
         "対応していない WAV のサンプル形式です（Float 16bit）"},
        {"unknown extensible subformat", test::wav_bytes({.tag = 0xFFFE, .subformat = 2, .data = {0, 0}}),
         "対応していない WAV の形式です（拡張形式のサブフォーマット）"},
        {"NaN", test::wav_bytes({.tag = 3, .bits = 32, .data = test::float_samples({0.0f, NAN})}),
         "音声に NaN/無限大が含まれています: {}"},
        {"infinity", test::wav_bytes({.tag = 3, .bits = 32, .data = test::float_samples({-INFINITY})}),
         "音声に NaN/無限大が含まれています: {}"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const auto path = dir_ / ("bad" + std::to_string(i++) + ".wav");
        test::write_bytes(path, c.bytes);
        auto frames = read_wav_stereo_48k(path);
        ASSERT_FALSE(frames) << c.what;
        std::string expected = c.message;
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path_to_utf8(path));
        EXPECT_EQ(frames.error().to_string(), expected) << c.what;
    }
}

TEST_F(WavIo, OnlyRegularFilesAreOpened)
{
    // A device or a pipe could block or never end; a folder holds no samples.
    // A FIFO without a writer would block an ordinary open for ever.
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {qrn::testing::DEVICE_PATH, "通常のファイルではありません"},
        {dir_.path(), qrn::testing::system_error_message(qrn::testing::folder_as_file_code())},
    };
    if (qrn::testing::make_fifo(dir_ / "fifo.wav").empty()) cases.push_back({dir_ / "fifo.wav", "通常のファイルではありません"});
    for (const auto& c : cases) {
        auto frames = read_wav_stereo_48k(c.path);
        ASSERT_FALSE(frames);
        EXPECT_EQ(frames.error().to_string(), "ファイルを開けません: " + path_to_utf8(c.path) + ": " + c.reason);
        EXPECT_FALSE(wav_length_48k(c.path));
    }
    auto missing = read_wav_stereo_48k(dir_ / "missing.wav");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().to_string().starts_with("ファイルを開けません: ")) << missing.error().to_string();
}

TEST_F(WavIo, OtherRatesAreResampled)
{
    std::vector<std::int32_t> stereo;
    for (int i = 0; i < 44100; ++i) {
        stereo.push_back(static_cast<std::int32_t>(8000 * std::sin(i * 0.05)));
        stereo.push_back(static_cast<std::int32_t>(-4000 * std::sin(i * 0.05)));
    }
    auto frames = read_wav_stereo_48k(
        wav("cd.wav", {.channels = 2, .rate = 44100, .data = test::int_samples(stereo, 2)}));
    ASSERT_TRUE(frames) << frames.error().to_string();
    ASSERT_EQ(frames->size(), 48000u);
    // Each channel is converted on its own: the right side stays minus half the left.
    for (std::size_t i = 100; i < 47900; i += 997) EXPECT_NEAR((*frames)[i].right, -0.5f * (*frames)[i].left, 1e-4);

    // One frame at 192 kHz converts to nothing: an empty file, not an empty buffer.
    auto tiny = read_wav_stereo_48k(wav("tiny.wav", {.rate = 192000, .data = test::int_samples({9000}, 2)}));
    ASSERT_FALSE(tiny);
    EXPECT_EQ(tiny.error().to_string(), "空の音声ファイル");
}

TEST_F(WavIo, LengthFromTheHeader)
{
    struct Case {
        WavSpec spec;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{.rate = 44100, .data = std::vector<std::uint8_t>(44101 * 2)}, 48001},
        {{.channels = 2, .rate = 44100, .data = std::vector<std::uint8_t>(44100 * 4)}, 48000},
        {{.channels = 6, .data = std::vector<std::uint8_t>(7 * 2)}, 1},
        {{.rate = 96000, .data = std::vector<std::uint8_t>(3 * 2)}, 1},
        {{.data = {}}, 0},
        {{.tag = 3, .rate = 8000, .bits = 64, .data = std::vector<std::uint8_t>(80)}, 60},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto length = wav_length_48k(wav("len" + std::to_string(i++) + ".wav", c.spec));
        ASSERT_TRUE(length) << length.error().to_string();
        EXPECT_EQ(*length, c.expected);
    }
    auto zero = wav_length_48k(wav("zero.wav", {.rate = 0, .data = {1, 2}}));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().to_string(), "サンプルレートが 0 です");
    // A header announcing more data than the file holds is not measured.
    auto cut = wav_length_48k(wav("cut.wav", {.data = {1, 2}, .data_size = 1000}));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().to_string(), "ファイルが途中で切れています");
}

TEST_F(WavIo, AnAssetIsMeasuredAndDecodedFromOneRead)
{
    // 2 s of mono at 1 kHz: 96,000 frames at 48 kHz.
    const auto two_seconds = wav("two.wav", {.rate = 1000, .data = test::int_samples(std::vector<std::int32_t>(2000, 8192), 2)});
    struct Case {
        const char* what;
        std::uint64_t decode_limit;
        bool decoded;
    };
    for (const Case c : {Case{"within the limit", 96000, true}, Case{"past the limit", 95999, false}}) {
        const SoundAsset asset = load_sound_asset(two_seconds, c.decode_limit);
        ASSERT_TRUE(asset.length_48k) << c.what;
        EXPECT_EQ(*asset.length_48k, *wav_length_48k(two_seconds)) << c.what;
        EXPECT_EQ(asset.seconds, 2.0) << c.what;
        ASSERT_EQ(bool(asset.frames), c.decoded) << c.what;
        if (c.decoded) {
            EXPECT_EQ(*asset.frames, *read_wav_stereo_48k(two_seconds)) << c.what;
        }
    }

    // The limit is held against the length the conversion gives: 3 frames
    // at 96 kHz measure 1 frame from the header but convert to 2.
    const auto rounded = wav("rounded.wav", {.rate = 96000, .data = test::int_samples({1000, 2000, 3000}, 2)});
    const SoundAsset refused = load_sound_asset(rounded, 1);
    EXPECT_EQ(refused.length_48k, 1u);
    ASSERT_FALSE(refused.frames);
    EXPECT_EQ(refused.frames.error().to_string(), "音声ファイルが長すぎます（上限 1 時間）: " + rounded.string());
    const SoundAsset decoded = load_sound_asset(rounded, 2);
    ASSERT_TRUE(decoded.frames);
    EXPECT_EQ(decoded.frames->size(), 2u);

    // Each part fails as the reader of that part would.
    const auto zero_rate = wav("rate0.wav", {.rate = 0, .data = test::int_samples({1}, 2)});
    const auto header_cut = dir_ / "cut.wav";
    auto cut_bytes = test::wav_bytes({.data = test::int_samples({1}, 2)});
    cut_bytes.resize(30);
    test::write_bytes(header_cut, cut_bytes);
    for (const auto& path : {zero_rate, header_cut, dir_ / "missing.wav"}) {
        const SoundAsset asset = load_sound_asset(path, MAX_TRACK_SAMPLES);
        EXPECT_FALSE(asset.seconds) << path;
        ASSERT_FALSE(asset.length_48k) << path;
        ASSERT_FALSE(asset.frames) << path;
        EXPECT_EQ(asset.length_48k.error(), wav_length_48k(path).error()) << path;
        EXPECT_EQ(asset.frames.error(), read_wav_stereo_48k(path).error()) << path;
    }
}

TEST_F(WavIo, ErrorsSayWhatKindOfFailureTheyAre)
{
    struct Case {
        const char* what;
        std::filesystem::path path;
        ErrorKind kind;
    };
    test::write_bytes(dir_ / "cut.wav", test::wav_bytes({.data = test::int_samples({1, 2}, 2), .data_size = 40}));
    test::write_bytes(dir_ / "flac.wav", {'f', 'L', 'a', 'C', 0, 0, 0, 0, 0, 0, 0, 0});
    const Case cases[] = {
        {"missing", dir_ / "missing.wav", ErrorKind::NotFound},
        {"folder", dir_.path(), ErrorKind::NotFound},
        {"cut off", dir_ / "cut.wav", ErrorKind::Truncated},
        {"not RIFF", dir_ / "flac.wav", ErrorKind::Format},
        {"rate 0", wav("rate0.wav", {.rate = 0, .data = test::int_samples({1}, 2)}), ErrorKind::Format},
    };
    for (const Case& c : cases) {
        auto frames = read_wav_stereo_48k(c.path);
        ASSERT_FALSE(frames) << c.what;
        EXPECT_EQ(frames.error().kind(), c.kind) << c.what << ": " << frames.error().to_string();
    }
}

// The streamed form hands out, piece by piece, exactly what the whole read
// returns, and fails where it fails with the same error.
TEST_F(WavIo, StreamingGivesWhatTheWholeReadGives)
{
    std::vector<std::int32_t> long_stereo;
    std::vector<float> long_mono;
    for (int i = 0; i < 20000; ++i) {
        long_stereo.push_back(static_cast<std::int32_t>(9000 * std::sin(i * 0.01)));
        long_stereo.push_back(static_cast<std::int32_t>(i % 300));
        long_mono.push_back(0.25f * static_cast<float>(std::sin(i * 0.02)));
    }
    const std::filesystem::path files[] = {
        wav("stereo16.wav", {.channels = 2, .data = test::int_samples(long_stereo, 2)}),
        wav("mono_float.wav", {.tag = 3, .bits = 32, .data = test::float_samples(long_mono)}),
        wav("cd.wav", {.channels = 2, .rate = 44100, .data = test::int_samples(long_stereo, 2)}),
        wav("nan.wav", {.tag = 3, .bits = 32, .data = test::float_samples({0.0f, NAN, 0.5f})}),
        wav("empty.wav", {.data = {}}),
        wav("rate0.wav", {.rate = 0, .data = test::int_samples({1}, 2)}),
        wav("bits64.wav", {.tag = 3, .bits = 64, .data = std::vector<std::uint8_t>(16)}),
        dir_ / "missing.wav",
    };
    for (const auto& path : files) {
        std::vector<StereoFrame> streamed;
        std::size_t pieces = 0;
        const auto read = stream_wav_stereo_48k(path, [&](std::span<const StereoFrame> piece) {
            streamed.insert(streamed.end(), piece.begin(), piece.end());
            ++pieces;
        });
        const auto whole = read_wav_stereo_48k(path);
        ASSERT_EQ(read.has_value(), whole.has_value()) << path;
        if (!whole) {
            EXPECT_EQ(read.error(), whole.error()) << path;
            continue;
        }
        EXPECT_EQ(streamed, *whole) << path;
        // Files at 48 kHz arrive in several pieces, never held whole.
        if (path.filename() == "stereo16.wav") {
            EXPECT_GT(pieces, 1u);
        }
    }
}

} // namespace
} // namespace qrn
