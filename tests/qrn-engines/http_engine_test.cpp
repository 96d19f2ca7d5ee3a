#include "qrn-engines/http_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_test_support.hpp"

namespace qrn {
namespace {

using testing::error;
using testing::info;
using testing::TempDir;
using testing::TestServer;
using testing::warn;

class HttpEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<HttpEngine> engine_at(const std::string& url, HttpSettings settings = HttpSettings::from_seconds(2, 2))
    {
        auto client = HttpClient::create(settings);
        EXPECT_TRUE(client);
        return std::make_shared<HttpEngine>(EngineStart{"voicevox", url, std::nullopt, {}, std::chrono::seconds(1)}, *client);
    }
    std::shared_ptr<HttpEngine> ready_engine(const TestServer& server)
    {
        auto engine = engine_at(server.url());
        const auto ready = engine->ensure_ready();
        EXPECT_TRUE(ready) << ready.error().to_string();
        return engine;
    }
    std::string read(const std::filesystem::path& path) { return testing::read_file(path); }

    TempDir dir;
    testing::PrivateRuntime runtime{dir};
};

TEST_F(HttpEngineTest, ReadinessOfARunningEngineLoadsItsSpeakers)
{
    TestServer server(dir, {});
    testing::CapturedEvents events;
    auto engine = ready_engine(server);
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{info("[voicevox] 既に起動しています。"),
                                                         info("[voicevox] 接続確認 OK"),
                                                         info("[voicevox] スピーカーキャッシュを更新しました (2 話者)")}));
    EXPECT_EQ(engine->speakers().at("ずんだもん").ids, (std::map<std::string, std::uint32_t>{{"あまあま", 1}, {"ノーマル", 3}}));
    EXPECT_EQ(engine->start_error(), std::nullopt);
    EXPECT_TRUE(engine->holds_process());
    engine->release();
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{
                                 info("[voicevox] エンジンへの参照を解放します（最後の利用者ならエンジンも終了します）。")}));
    engine->release(); // nothing left to let go: silent
    EXPECT_TRUE(events.take().empty());
}

TEST_F(HttpEngineTest, SynthesisSendsTheQueryWithTheRolesNumbersAndWritesTheAudio)
{
    TestServer server(dir, {"--query", R"({"speedScale":1.0,"pitchScale":0,"volumeScale":1,"kana":"x"})"});
    auto engine = ready_engine(server);
    testing::CapturedEvents events;
    const SynthRequest request{"ずんだもん", "あまあま", "ja",
                               {{"speedScale", 1.2}, {"pitchScale", std::string("0.1")}, {"tempoDynamicsScale", 1.1},
                                {"volumeScale", 2.0}}};
    const auto out = dir / "voices/deeper/S01_L001.synth.tmp";
    const auto done = engine->synthesize("今日は 晴れ&雨", request, out);
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(read(out).substr(0, 4), "RIFF");
    EXPECT_TRUE(events.take().empty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u); // version, speakers, audio_query, synthesis
    const auto& query = requests[2];
    EXPECT_EQ(query["path"], "/audio_query");
    EXPECT_EQ(query["query"], "text=%E4%BB%8A%E6%97%A5%E3%81%AF+%E6%99%B4%E3%82%8C%26%E9%9B%A8&speaker=1");
    EXPECT_EQ(query["body"], "");
    const auto& synthesis = requests[3];
    EXPECT_EQ(synthesis["path"], "/synthesis");
    EXPECT_EQ(synthesis["query"], "speaker=1");
    EXPECT_EQ(synthesis["content_type"], "application/json");
    EXPECT_EQ(synthesis["body"], R"({"kana":"x","pitchScale":0,"speedScale":1.2,"volumeScale":2.0})");
}

TEST_F(HttpEngineTest, AnUnknownStyleFallsBackToTheFirstListedWithAWarning)
{
    TestServer server(dir, {});
    auto engine = ready_engine(server);
    testing::CapturedEvents events;
    ASSERT_TRUE(engine->synthesize("a", {"ずんだもん", "", "ja", {}}, dir / "out.wav"));
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{warn("[voicevox] スタイル '' 不明のため 'ノーマル' を使用します")}));
    EXPECT_EQ(server.requests().back()["query"], "speaker=3");
}

TEST_F(HttpEngineTest, StyleChecksNameTheStylesInByteOrder)
{
    TestServer server(dir, {"--speakers", R"([{"name":"S","styles":[{"name":"ノーマル","id":0},{"name":"あまあま","id":1},
        {"name":"Zeta","id":2},{"name":"alpha","id":3}]},{"name":"E","styles":[]}])"});
    auto engine = ready_engine(server);
    EXPECT_TRUE(engine->validate_style({"S", "alpha", "", {}}));
    const auto missing_style = engine->validate_style({"S", "", "", {}});
    ASSERT_FALSE(missing_style);
    EXPECT_EQ(missing_style.error().to_string(),
              "話者 'S' にスタイル '' はありません（使えるスタイル: Zeta、alpha、あまあま、ノーマル）");
    EXPECT_EQ(engine->validate_style({"E", "x", "", {}}).error().to_string(),
              "話者 'E' にスタイル 'x' はありません（使えるスタイル: ）");
    EXPECT_EQ(engine->validate_style({"T", "x", "", {}}).error().to_string(), "voicevox: 話者 'T' がエンジンに見つかりません");
    EXPECT_EQ(engine->synthesize("a", {"E", "x", "", {}}, dir / "o.wav").error().to_string(),
              "voicevox: 話者 'E' のスタイル解決失敗（スタイルがありません）");
    EXPECT_EQ(engine->synthesize("a", {"T", "x", "", {}}, dir / "o.wav").error().to_string(),
              "voicevox: 話者 'T' がエンジンに見つかりません");
    testing::CapturedEvents events;
    EXPECT_TRUE(engine->has_speaker("S"));
    EXPECT_FALSE(engine->has_speaker("T"));
    EXPECT_EQ(events.take(), (std::vector<CapturedEvent>{error("[voicevox] 話者 'T' が見つかりません")}));
}

TEST_F(HttpEngineTest, RefusedRequestsNameTheStatus)
{
    TestServer refusing_query(dir, {"--status", "/audio_query=422"}, "query");
    auto engine = ready_engine(refusing_query);
    EXPECT_EQ(engine->synthesize("a", {"ずんだもん", "ノーマル", "", {}}, dir / "a.wav").error().to_string(),
              "voicevox: audio_query 失敗: 422 Unprocessable Entity");
    TestServer refusing_audio(dir, {"--status", "/synthesis=599"}, "audio");
    engine = ready_engine(refusing_audio);
    EXPECT_EQ(engine->synthesize("a", {"ずんだもん", "ノーマル", "", {}}, dir / "a.wav").error().to_string(),
              "voicevox: synthesis 失敗: 599 <unknown status code>");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
    TestServer garbled(dir, {"--body", "/audio_query={\"a\":"}, "garbled");
    engine = ready_engine(garbled);
    const auto unreadable = engine->synthesize("a", {"ずんだもん", "ノーマル", "", {}}, dir / "a.wav");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::Format);
    EXPECT_EQ(unreadable.error().chain().front(), garbled.url() + "/audio_query の応答を読めません");
}

// A JSON reply over its bound fails the engine's readiness or the one line,
// never the program; one at the bound is read as usual.
TEST_F(HttpEngineTest, JsonRepliesOverTheirBoundAreRefused)
{
    const std::string over = std::to_string(max_json_reply_bytes + 1);
    const std::string refusal = " の応答が大きすぎます: 上限の 16777216 バイトを超えました";
    // Time enough for 16 MiB on a busy machine.
    const HttpSettings patient = HttpSettings::from_seconds(10, 300);
    TestServer big_speakers(dir, {"--pad", "/speakers=" + over}, "speakers");
    auto engine = engine_at(big_speakers.url(), patient);
    const auto ready = engine->ensure_ready();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().to_string(), big_speakers.url() + "/speakers" + refusal);
    EXPECT_EQ(engine->start_error(), ready.error().to_string());

    const SynthRequest request{"ずんだもん", "ノーマル", "", {}};
    TestServer big_query(dir, {"--pad", "/audio_query=" + over}, "query");
    engine = engine_at(big_query.url(), patient);
    ASSERT_TRUE(engine->ensure_ready());
    const auto line = engine->synthesize("a", request, dir / "a.wav");
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().to_string(), big_query.url() + "/audio_query" + refusal);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));

    TestServer at_bound(dir, {"--pad", "/audio_query=" + std::to_string(max_json_reply_bytes)}, "at_bound");
    engine = engine_at(at_bound.url(), patient);
    ASSERT_TRUE(engine->ensure_ready());
    const auto within = engine->synthesize("a", request, dir / "a.wav");
    EXPECT_TRUE(within) << within.error().to_string();
}

TEST_F(HttpEngineTest, TransportFailuresAndTimeOutsComeBackAsTheClientsErrors)
{
    TestServer server(dir, {"--hang", "/synthesis"});
    auto client = HttpClient::create(HttpSettings::from_seconds(1, 1)).value();
    HttpEngine engine(EngineStart{"voicevox", server.url(), std::nullopt, {}, std::chrono::seconds(1)}, client);
    ASSERT_TRUE(engine.ensure_ready());
    const auto hung = engine.synthesize("a", {"ずんだもん", "ノーマル", "", {}}, dir / "a.wav");
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(hung.error().chain().front(), server.url() + "/synthesis の応答が時間内にありません");
}

TEST_F(HttpEngineTest, ASpeakersFailureIsRememberedForTheSynthesis)
{
    TestServer server(dir, {"--status", "/speakers=500"});
    auto engine = engine_at(server.url());
    testing::CapturedEvents events;
    const auto ready = engine->ensure_ready();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().to_string(), "voicevox: /speakers returned 500 Internal Server Error");
    EXPECT_EQ(engine->start_error(), "voicevox: /speakers returned 500 Internal Server Error");
    EXPECT_THAT(events.messages(), ::testing::Contains("[voicevox] 接続確認 OK"));
    EXPECT_EQ(engine->synthesize("a", {"ずんだもん", "ノーマル", "", {}}, dir / "a.wav").error().to_string(),
              "voicevox: エンジンの起動に失敗したため話者 'ずんだもん' を解決できません: voicevox: /speakers returned 500 "
              "Internal Server Error");
}

TEST_F(HttpEngineTest, WithoutAnyReadinessTheCacheIsEmpty)
{
    auto engine = engine_at(testing::loopback_url(testing::free_port()));
    EXPECT_EQ(engine->synthesize("a", {"S", "x", "", {}}, dir / "a.wav").error().to_string(),
              "voicevox: 話者一覧を取得できていません（エンジンが起動していない可能性があります）。話者 'S' を解決できません");
    const auto ready = engine->ensure_ready();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().to_string(), "voicevox: サーバーに接続できず、exe_path も未設定のため起動できません");
    EXPECT_FALSE(engine->holds_process());
}

TEST_F(HttpEngineTest, ASuccessfulReadinessClearsAnEarlierFailure)
{
    const int port = testing::free_port();
    auto engine = engine_at(testing::loopback_url(port));
    ASSERT_FALSE(engine->ensure_ready());
    ASSERT_TRUE(engine->start_error());
    TestServer server(dir, {"--port", std::to_string(port)});
    ASSERT_TRUE(engine->ensure_ready());
    EXPECT_EQ(engine->start_error(), std::nullopt);
}

} // namespace
} // namespace qrn
