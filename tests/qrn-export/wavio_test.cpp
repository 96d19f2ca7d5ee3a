#include "qrn-export/wavio.hpp"

#include "../support/wav_builder.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace qrn {
namespace {

using test::WavSpec;

class WavIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test::scratch_dir(std::string("wavio-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::filesystem::path wav(const std::string& name, const WavSpec& spec)
    {
        const auto path = dir_ / name;
        test::write_bytes(path, test::wav_bytes(spec));
        return path;
    }
    std::filesystem::path dir_;
};

// ---- files written by libsndfile, an independent writer ----

std::filesystem::path sndfile_write(const std::filesystem::path& path, int format, int channels, int rate,
                                    const std::vector<int>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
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
        SNDFILE* check = sf_open(path.c_str(), SFM_READ, &info);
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
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path.string());
        EXPECT_EQ(frames.error().to_string(), expected) << c.what;
    }
}

TEST_F(WavIo, OnlyRegularFilesAreOpened)
{
    // A device or a pipe could block or never end; a folder holds no samples.
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/zero"), dir_}) {
        auto frames = read_wav_stereo_48k(path);
        ASSERT_FALSE(frames);
        EXPECT_EQ(frames.error().to_string(), "ファイルを開けません: " + path.string() + ": 通常のファイルではありません");
        EXPECT_FALSE(wav_length_48k(path));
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

// ---- the writers ----

std::vector<std::uint8_t> expected_header(bool is_float, std::uint32_t frames)
{
    const std::uint32_t bytes = is_float ? 4 : 3;
    const std::uint32_t data = frames * 2 * bytes;
    std::vector<std::uint8_t> h;
    test::put_text(h, "RIFF");
    test::put32(h, 60 + data);
    test::put_text(h, "WAVE");
    test::put_text(h, "fmt ");
    test::put32(h, 40);
    test::put16(h, 0xFFFE);
    test::put16(h, 2);
    test::put32(h, 48000);
    test::put32(h, 48000 * 2 * bytes);
    test::put16(h, static_cast<std::uint16_t>(2 * bytes));
    test::put16(h, static_cast<std::uint16_t>(8 * bytes));
    test::put16(h, 22);
    test::put16(h, static_cast<std::uint16_t>(8 * bytes));
    test::put32(h, 3);
    const std::uint8_t guid[16] = {static_cast<std::uint8_t>(is_float ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0,
                                   0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    h.insert(h.end(), guid, guid + 16);
    test::put_text(h, "data");
    test::put32(h, data);
    return h;
}

TEST_F(WavIo, FloatWriterHeaderAndValues)
{
    const std::vector<StereoFrame> frames = {{0.5f, -0.25f}, {1.5f, -3.0f}, {NAN, INFINITY}, {-0.0f, 1e-30f}};
    const auto path = dir_ / "tracks" / "dialogue.wav"; // the folder does not exist yet
    ASSERT_TRUE(write_wav_f32_stereo(path, frames));
    const auto bytes = test::read_bytes(path);
    ASSERT_EQ(bytes.size(), 68u + frames.size() * 8);
    const auto header = expected_header(true, static_cast<std::uint32_t>(frames.size()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(std::memcmp(bytes.data() + 68, frames.data(), frames.size() * 8), 0); // as they are, NaN too

    // Our reader gives back every value bit for bit (the finite ones; a NaN
    // file is refused by the reader's own rule).
    const std::vector<StereoFrame> finite = {{0.5f, -0.25f}, {1.5f, -3.0f}, {-0.0f, 1e-30f}};
    ASSERT_TRUE(write_wav_f32_stereo(path, finite));
    auto back = read_wav_stereo_48k(path);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->size(), finite.size());
    EXPECT_EQ(std::memcmp(back->data(), finite.data(), finite.size() * 8), 0);
    EXPECT_TRUE(std::signbit((*back)[2].left));
}

TEST_F(WavIo, TwentyFourBitWriterRoundsAndClamps)
{
    const std::vector<StereoFrame> frames = {{1.5f, -1.5f}, {0.5f, -0.5f}, {NAN, -1.0f}, {1.0f, 0.0f},
                                             {1.0f / 8388607, -0.4f / 8388607}};
    const std::int32_t expected[] = {8388607, -8388607, 4194304, -4194304, 0, -8388607, 8388607, 0, 1, 0};
    const auto path = dir_ / "full_dialogue.wav";
    ASSERT_TRUE(write_wav_i24_stereo(path, frames));
    const auto bytes = test::read_bytes(path);
    ASSERT_EQ(bytes.size(), 68u + frames.size() * 6);
    const auto header = expected_header(false, static_cast<std::uint32_t>(frames.size()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::uint8_t* p = bytes.data() + 68 + 3 * i;
        const std::int32_t v = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (p[2] << 24)) >> 8;
        EXPECT_EQ(v, expected[i]) << i;
    }
    // Our reader: full scale reads 8388607 / 8388608.
    auto back = read_wav_stereo_48k(path);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ((*back)[0].left, 8388607.0f / 8388608.0f);
    EXPECT_EQ((*back)[1].left, 0.5f);
}

TEST_F(WavIo, LibsndfileReadsOurFiles)
{
    std::vector<StereoFrame> frames(4800);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = {0.8f * std::sin(0.01f * i), -0.3f * std::cos(0.02f * i)};
    }
    struct Case {
        const char* name;
        bool is_float;
    };
    for (const Case c : {Case{"f32.wav", true}, Case{"i24.wav", false}}) {
        const auto path = dir_ / c.name;
        ASSERT_TRUE(c.is_float ? write_wav_f32_stereo(path, frames) : write_wav_i24_stereo(path, frames));
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAVEX | (c.is_float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24)) << c.name;
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames.size()));
        EXPECT_EQ(sf_command(file, SFC_WAVEX_GET_AMBISONIC, nullptr, 0), SF_AMBISONIC_NONE);
        int channel_map[2] = {};
        ASSERT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, channel_map, sizeof channel_map), SF_TRUE);
        EXPECT_EQ(channel_map[0], SF_CHANNEL_MAP_LEFT);
        EXPECT_EQ(channel_map[1], SF_CHANNEL_MAP_RIGHT);
        std::vector<float> samples(frames.size() * 2);
        sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        ASSERT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
        sf_close(file);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const float tolerance = c.is_float ? 0.0f : 1.0f / 8388607;
            ASSERT_NEAR(samples[2 * i], frames[i].left, tolerance) << c.name << " " << i;
            ASSERT_NEAR(samples[2 * i + 1], frames[i].right, tolerance) << c.name << " " << i;
        }
    }
}

TEST_F(WavIo, WriteFailuresAreErrors)
{
    std::filesystem::create_directory(dir_ / "taken");
    auto onto_folder = write_wav_f32_stereo(dir_ / "taken", std::vector<StereoFrame>(3));
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(onto_folder.error().to_string().starts_with("ファイルを作成できません: ")) << onto_folder.error().to_string();

    test::write_bytes(dir_ / "plain", {1});
    auto under_file = write_wav_i24_stereo(dir_ / "plain" / "x.wav", std::vector<StereoFrame>(3));
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(under_file.error().to_string().starts_with("フォルダを作成できません: ")) << under_file.error().to_string();

    // An existing file is replaced whole.
    const auto path = dir_ / "stem.wav";
    ASSERT_TRUE(write_wav_f32_stereo(path, std::vector<StereoFrame>(1000)));
    ASSERT_TRUE(write_wav_f32_stereo(path, std::vector<StereoFrame>(2)));
    EXPECT_EQ(std::filesystem::file_size(path), 68u + 16);
}

} // namespace
} // namespace qrn
