#include "qrn-export/wavio.hpp"

#include "../support/special_entries.hpp"
#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"
#include "qrn-audio/sound_asset.hpp"

#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qrn {
namespace {

class WavIo : public ::testing::Test {
protected:
    testing::TempDir dir_;
};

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
        SNDFILE* file = sf_open(path_to_utf8(path).c_str(), SFM_READ, &info);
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

TEST_F(WavIo, ALinkAtThePathIsRefusedAndItsTargetKept)
{
    test::write_bytes(dir_ / "elsewhere.wav", {1, 2, 3});
    if (const auto why = testing::make_link(dir_ / "elsewhere.wav", dir_ / "se.wav"); !why.empty()) GTEST_SKIP() << why;
    auto written = write_wav_f32_stereo(dir_ / "se.wav", std::vector<StereoFrame>(3));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().to_string(), "ファイルを作成できません: " + path_to_utf8(dir_ / "se.wav") +
                                               ": リンク(シンボリックリンク)なので開きません");
    EXPECT_EQ(test::read_bytes(dir_ / "elsewhere.wav"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(platform::is_link(dir_ / "se.wav"));
}

// The file-size limit cuts the write off part-way, as a full disk would.
// It is set in a child process so that it never reaches the test runner.
TEST_F(WavIo, AWriteCutOffPartWayLeavesThePreviousFileWholeAndNoTemporary)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit to cut a write off with";
#else
    const auto path = dir_ / "master.wav";
    ASSERT_TRUE(write_wav_i24_stereo(path, std::vector<StereoFrame>(1000, {0.25f, -0.5f})));
    const auto before = test::read_bytes(path);
    const std::string expected = "ファイルに書き込めません: " + path_to_utf8(path) + ": File too large";

    EXPECT_EXIT(
        {
            platform::ignore_write_signals();
            rlimit limit{};
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
            limit.rlim_cur = 256 * 1024;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
            // 6 MB of 24-bit frames, streamed in pieces: the limit hits mid-way.
            const auto written = write_wav_i24_stereo(path, std::vector<StereoFrame>(1'000'000, {0.5f, 0.5f}));
            if (written) std::_Exit(1);
            std::_Exit(written.error().to_string() == expected ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(test::read_bytes(path), before);
    EXPECT_EQ(testing::entry_names(dir_.path()), std::set<std::string>{"master.wav"});
#endif
}

} // namespace
} // namespace qrn
