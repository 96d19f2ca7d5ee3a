#include "qrn-build/cache_wav.hpp"

#include "../support/temp_dir.hpp"
#include "qrn-base/paths.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qrn {
namespace {

using testing::TempDir;
using testing::read_file;

TEST(CacheWav, WritesMono48kFloatThatAnotherReaderReads)
{
    TempDir dir;
    const std::vector<float> samples{0.0f, -1.0f, 0.5f, 1.5f, -0.0f, std::numeric_limits<float>::denorm_min()};
    const auto path = dir / "S01-L001.wav";
    ASSERT_TRUE(write_wav_mono48k(path, samples));

    SF_INFO info{};
    SNDFILE* file = sf_open(path_to_utf8(path).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> read(samples.size() + 1);
    EXPECT_EQ(sf_read_float(file, read.data(), static_cast<sf_count_t>(read.size())), 6);
    sf_close(file);
    read.resize(samples.size());
    EXPECT_EQ(read, samples);

    // Bit for bit through our own decoder, the sign of zero included.
    const auto decoded = decode_wav_mono48k(read_file(path));
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    ASSERT_EQ(decoded->size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>((*decoded)[i]), std::bit_cast<std::uint32_t>(samples[i]));
    EXPECT_EQ(read_file(path).size(), 44 + 4 * samples.size());
}

TEST(CacheWav, ReplacesAnExistingFileAndLeavesNoTemporary)
{
    TempDir dir;
    const auto path = dir / "x.wav";
    testing::write_file(path, "old");
    ASSERT_TRUE(write_wav_mono48k(path, std::vector<float>{}));
    EXPECT_EQ(read_file(path).size(), 44u);
    EXPECT_EQ(testing::entry_names(dir.path()), std::set<std::string>{"x.wav"});
    const auto decoded = decode_wav_mono48k(read_file(path));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

TEST(CacheWav, WritingIntoAMissingFolderFailsWithThePath)
{
    TempDir dir;
    const auto written = write_wav_mono48k(dir / "missing" / "x.wav", std::vector<float>{1.0f});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::NotFound);
    EXPECT_NE(written.error().to_string().find(path_to_utf8(std::filesystem::path("missing") / "x.wav")), std::string::npos);
}

TEST(CacheWav, DecoderTakesOnlyItsOwnLayout)
{
    TempDir dir;
    ASSERT_TRUE(write_wav_mono48k(dir / "a.wav", std::vector<float>{0.25f, 0.5f}));
    const std::string good = read_file(dir / "a.wav");
    auto patched = [&](std::size_t pos, std::string_view bytes) {
        std::string out = good;
        out.replace(pos, bytes.size(), bytes);
        return out;
    };
    struct Case {
        const char* name;
        std::string bytes;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"empty", "", ErrorKind::Format},
        {"not RIFF", patched(0, "RIFX"), ErrorKind::Format},
        {"PCM tag", patched(20, std::string("\x01\x00", 2)), ErrorKind::Format},
        {"two channels", patched(22, std::string("\x02\x00", 2)), ErrorKind::Format},
        {"44.1 kHz", patched(24, std::string("\x44\xAC\x00\x00", 4)), ErrorKind::Format},
        {"cut in the data", good.substr(0, good.size() - 1), ErrorKind::Truncated},
        {"no data chunk", good.substr(0, 36), ErrorKind::Format},
        {"data before fmt", good.substr(0, 12) + good.substr(36) + good.substr(12, 24), ErrorKind::Format},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_wav_mono48k(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().kind(), c.kind) << c.name;
    }
    // A chunk of another kind before the samples is stepped over, padding included.
    const std::string with_list = good.substr(0, 36) + std::string("LIST\x03\x00\x00\x00" "abc" "\x00", 12) + good.substr(36);
    const auto decoded = decode_wav_mono48k(with_list);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, (std::vector<float>{0.25f, 0.5f}));
}

} // namespace
} // namespace qrn
