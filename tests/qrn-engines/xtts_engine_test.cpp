#include "qrn-engines/xtts_engine.hpp"

#include <gtest/gtest.h>

#include "engine_test_support.hpp"

namespace qrn {
namespace {

using testing::info;
using testing::TempDir;
using testing::TestServer;
using testing::warn;

constexpr const char* baseline = R"({"speed":1.0,"temperature":0.75,"top_k":50})";

class XttsEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<XttsEngine> engine_at(const std::string& url)
    {
        auto client = HttpClient::create(HttpSettings::from_seconds(2, 2)).value();
        return std::make_shared<XttsEngine>(EngineStart{"xtts", url, std::nullopt, {}, std::chrono::seconds(1)}, client);
    }
    // The requests to the settings and audio endpoints, as "path body".
    static std::vector<std::string> settings_traffic(const TestServer& server)
    {
        std::vector<std::string> lines;
        for (const auto& request : server.requests())
            if (request["path"] != "/speakers") lines.push_back(request["path"].get<std::string>() + " " + request["body"].get<std::string>());
        return lines;
    }

    TempDir dir;
    testing::PrivateRuntime runtime{dir};
};

TEST_F(XttsEngineTest, ReadinessLoadsTheSpeakersAndReadsTheSettingsOnce)
{
    TestServer server(dir, {"--protocol", "xtts", "--settings", baseline, "--speakers",
                            R"([{"name":"b"},{"name":"a"},{"voice":"c"},{"name":1}])"});
    auto engine = engine_at(server.url());
    testing::CapturedEvents events;
    ASSERT_TRUE(engine->ensure_ready());
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{info("[xtts] 既に起動しています。"),
                                                         info("[xtts] XTTS 起動確認 OK (2 話者)")}));
    EXPECT_EQ(engine->speakers(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(engine->baseline_settings(), baseline);
    EXPECT_EQ(settings_traffic(server), std::vector<std::string>{"/get_tts_settings "});
    EXPECT_TRUE(engine->validate_style({"a", "any style at all", "ja", {}}));
}

TEST_F(XttsEngineTest, EachRoleGetsTheBaselineWithItsOwnParametersAndTheReleaseRestoresIt)
{
    TestServer server(dir, {"--protocol", "xtts", "--settings", baseline});
    auto engine = engine_at(server.url());
    ASSERT_TRUE(engine->ensure_ready());
    const SynthRequest role_a{"female_01", "", "ja", {{"temperature", 0.7}, {"length_penalty", 2.0}}};
    const SynthRequest role_b{"male_01", "", "en", {{"speed", std::string("fast")}}};
    ASSERT_TRUE(engine->synthesize("一つ目", role_a, dir / "a.wav"));
    ASSERT_TRUE(engine->synthesize("second", role_b, dir / "b.wav"));
    ASSERT_TRUE(engine->synthesize("三つ目", {"female_01", "", "", {}}, dir / "c.wav"));
    engine->release();
    EXPECT_EQ(testing::read_file(dir / "a.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(settings_traffic(server),
              (std::vector<std::string>{
                  "/get_tts_settings ",
                  R"(/set_tts_settings {"speed":1.0,"temperature":0.7,"top_k":50})",
                  R"(/tts_to_audio/ {"language":"ja","speaker_name":"female_01","text":"一つ目"})",
                  R"(/set_tts_settings {"speed":"fast","temperature":0.75,"top_k":50})",
                  R"(/tts_to_audio/ {"language":"en","speaker_name":"male_01","text":"second"})",
                  std::string("/set_tts_settings ") + baseline,
                  R"(/tts_to_audio/ {"language":"","speaker_name":"female_01","text":"三つ目"})",
                  std::string("/set_tts_settings ") + baseline,
              }));
    EXPECT_EQ(server.requests().back()["content_type"], "application/json");
}

TEST_F(XttsEngineTest, AServerWithoutSettingsStillSynthesisesAfterOneWarning)
{
    TestServer server(dir, {"--protocol", "xtts", "--status", "/get_tts_settings=404"});
    auto engine = engine_at(server.url());
    testing::CapturedEvents events;
    ASSERT_TRUE(engine->ensure_ready());
    ASSERT_TRUE(engine->synthesize("a", {"female_01", "", "ja", {{"temperature", 0.1}}}, dir / "a.wav"));
    engine->release();
    const auto captured = events.take();
    EXPECT_EQ(std::count(captured.begin(), captured.end(),
                         warn("[xtts] XTTS の設定を反映できません: xtts: get_tts_settings 失敗: 404 Not Found")),
              1);
    EXPECT_EQ(settings_traffic(server),
              (std::vector<std::string>{"/get_tts_settings ",
                                        R"(/tts_to_audio/ {"language":"ja","speaker_name":"female_01","text":"a"})"}));
}

TEST_F(XttsEngineTest, ARefusedSettingsWriteWarnsAndTheSynthesisGoesOn)
{
    TestServer server(dir, {"--protocol", "xtts", "--status", "/set_tts_settings=500"});
    auto engine = engine_at(server.url());
    ASSERT_TRUE(engine->ensure_ready());
    testing::CapturedEvents events;
    ASSERT_TRUE(engine->synthesize("a", {"female_01", "", "ja", {}}, dir / "a.wav"));
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{
                                 warn("[xtts] XTTS の設定を反映できません: xtts: set_tts_settings 失敗: 500 Internal Server Error")}));
}

TEST_F(XttsEngineTest, AudioFailuresNameTheStatus)
{
    TestServer server(dir, {"--protocol", "xtts", "--status", "/tts_to_audio/=503"});
    auto engine = engine_at(server.url());
    ASSERT_TRUE(engine->ensure_ready());
    EXPECT_EQ(engine->synthesize("a", {"x", "", "ja", {}}, dir / "a.wav").error().to_string(),
              "xtts: tts_to_audio 失敗: 503 Service Unavailable");
}

TEST_F(XttsEngineTest, SpeakersFailures)
{
    TestServer refusing(dir, {"--protocol", "xtts", "--body", "/speakers={}"}, "object");
    auto engine = engine_at(refusing.url());
    const auto not_array = engine->ensure_ready();
    ASSERT_FALSE(not_array);
    EXPECT_EQ(not_array.error().kind(), ErrorKind::Format);
    EXPECT_EQ(engine->speakers(), std::set<std::string>{});

    TestServer slow(dir, {"--protocol", "xtts", "--drip", "/speakers=300"}, "slow");
    auto client = HttpClient::create(HttpSettings::from_seconds(1, 1)).value();
    XttsEngine slow_engine(EngineStart{"xtts", slow.url(), std::nullopt, {}, std::chrono::seconds(1)}, client);
    const auto timed_out = slow_engine.ensure_ready();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().chain().front(), "xtts: サーバーに接続できません");
    EXPECT_EQ(timed_out.error().kind(), ErrorKind::Timeout);
}

TEST_F(XttsEngineTest, EverySpeakerIsAcceptedButAnUnknownOneIsWarned)
{
    TestServer server(dir, {"--protocol", "xtts"});
    auto engine = engine_at(server.url());
    testing::CapturedEvents events;
    EXPECT_TRUE(engine->has_speaker("anyone")); // nothing loaded yet
    ASSERT_TRUE(engine->ensure_ready());
    events.take();
    EXPECT_TRUE(engine->has_speaker("male_01"));
    EXPECT_TRUE(engine->has_speaker("anyone"));
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{warn("[xtts] 話者 'anyone' がキャッシュに見つかりません")}));
}

} // namespace
} // namespace qrn
