// The test engine's audio is what its options say, read by our own WAV
// reader, so that the tests built on it can trust each kind.

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "qrn-audio/wav_reader.hpp"
#include "qrn-engines/http_client.hpp"

namespace qrn {
namespace {

TEST(TestEngine, ServesEachWavKind)
{
    const struct {
        const char* kind;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t bits;
        SampleKind sample;
        std::uint64_t frames;
    } kinds[] = {
        {"s16_mono_48k", 1, 48000, 16, SampleKind::Int, 4800},  {"u8_mono_48k", 1, 48000, 8, SampleKind::Int, 4800},
        {"s16_stereo_24k", 2, 24000, 16, SampleKind::Int, 2400}, {"f32_mono_48k", 1, 48000, 32, SampleKind::Float, 4800},
        {"f64_mono_48k", 1, 48000, 64, SampleKind::Float, 4800}, {"empty", 1, 48000, 16, SampleKind::Int, 0},
    };
    testing::TempDir dir;
    auto client = HttpClient::create(HttpSettings::from_seconds(2, 2)).value();
    for (const auto& expected : kinds) {
        SCOPED_TRACE(expected.kind);
        testing::TestServer server(dir, {"--wav", expected.kind, "--protocol", "xtts"}, expected.kind);
        const auto reply = client->post(server.url() + "/tts_to_audio/", {}, "{}");
        ASSERT_TRUE(reply && reply->success());
        const auto path = dir / (std::string(expected.kind) + ".wav");
        testing::write_file(path, reply->body);
        const auto reader = WavReader::open(path);
        ASSERT_TRUE(reader);
        const WavFormat& format = reader->format();
        EXPECT_EQ(format.channels, expected.channels);
        EXPECT_EQ(format.sample_rate, expected.rate);
        EXPECT_EQ(format.bits_per_sample, expected.bits);
        EXPECT_EQ(format.kind, expected.sample);
        EXPECT_EQ(format.frames(), expected.frames);
    }
    testing::TestServer garbage(dir, {"--wav", "garbage"}, "garbage");
    const auto reply = client->post(garbage.url() + "/synthesis", {}, "{}");
    ASSERT_TRUE(reply);
    testing::write_file(dir / "garbage.wav", reply->body);
    EXPECT_FALSE(WavReader::open(dir / "garbage.wav"));
}

} // namespace
} // namespace qrn
