#include "qrn-engines/http_client.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "engine_test_support.hpp"
#include "qrn-engines/http_status.hpp"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestServer;

std::shared_ptr<HttpClient> make_client(HttpSettings settings = HttpSettings::from_seconds(2, 2))
{
    auto client = HttpClient::create(settings);
    EXPECT_TRUE(client) << client.error().to_string();
    return *client;
}

TEST(FormEncode, KeepsUnreservedBytesAndEncodesTheRest)
{
    EXPECT_EQ(form_encode({{"text", "a b*-._~!"}, {"speaker", "3"}}), "text=a+b*-._%7E%21&speaker=3");
    EXPECT_EQ(form_encode({{"text", "ずんだ&=+"}}), "text=%E3%81%9A%E3%82%93%E3%81%A0%26%3D%2B");
    EXPECT_EQ(form_encode({{"a", ""}}), "a=");
    EXPECT_EQ(form_encode({}), "");
}

TEST(StatusText, ReasonPhraseOrUnknown)
{
    EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpClient, SendsRequestsAsTheEnginesExpectThem)
{
    TempDir dir;
    TestServer server(dir, {});
    auto client = make_client();
    auto version = client->get(server.url() + "/version");
    ASSERT_TRUE(version) << version.error().to_string();
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->body, R"("0.0.0-test")");
    auto query = client->post(server.url() + "/audio_query", {{"text", "こんにちは 世界"}, {"speaker", "3"}}, std::nullopt);
    ASSERT_TRUE(query);
    // Large enough for libcurl to ask "Expect: 100-continue" were it allowed.
    const std::string big_body = R"({"k":")" + std::string(2'000'000, 'x') + R"("})";
    // Wine's sockets take seconds for an upload of this size.
    auto synthesis = make_client(HttpSettings::from_seconds(2, 60))->post(server.url() + "/synthesis", {{"speaker", "3"}}, big_body);
    ASSERT_TRUE(synthesis) << synthesis.error().to_string();
    EXPECT_EQ(synthesis->body.substr(0, 4), "RIFF");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/version");
    EXPECT_EQ(requests[1]["method"], "POST");
    EXPECT_EQ(requests[1]["query"], "text=%E3%81%93%E3%82%93%E3%81%AB%E3%81%A1%E3%81%AF+%E4%B8%96%E7%95%8C&speaker=3");
    EXPECT_EQ(requests[1]["body"], "");
    EXPECT_TRUE(requests[1]["content_type"].is_null());
    EXPECT_EQ(requests[1]["content_length"], "0");
    EXPECT_EQ(requests[2]["content_type"], "application/json");
    EXPECT_TRUE(requests[2]["expect"].is_null());
    EXPECT_EQ(requests[2]["body"], big_body);
}

TEST(HttpClient, AReplyOutsideTwoHundredsIsAReplyWithoutItsBody)
{
    TempDir dir;
    TestServer server(dir, {"--status", "/audio_query=422", "--drip", "/audio_query=300"});
    auto reply = make_client()->post(server.url() + "/audio_query", {}, std::nullopt);
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->status, 422);
    EXPECT_FALSE(reply->success());
    EXPECT_EQ(reply->body, "");
}

TEST(HttpClient, TransportFailuresAreErrorsOfTheirOwnKind)
{
    TempDir dir;
    const int closed_port = testing::free_port();
    auto refused = make_client()->get(testing::loopback_url(closed_port) + "/version");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Refused);
    EXPECT_EQ(refused.error().chain().front(), testing::loopback_url(closed_port) + "/version に接続できません");

    TestServer server(dir, {"--hang", "/version", "--drip", "/speakers=300"});
    auto client = make_client(HttpSettings::from_seconds(1, 1));
    const auto hung = client->get(server.url() + "/version");
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(hung.error().chain().front(), server.url() + "/version の応答が時間内にありません");
    // The limit covers the whole body, not each read of it.
    const auto dripping = client->get(server.url() + "/speakers");
    ASSERT_FALSE(dripping);
    EXPECT_EQ(dripping.error().kind(), ErrorKind::Timeout);
}

TEST(HttpClient, AStatusOnlyRequestEndsBeforeTheBody)
{
    TempDir dir;
    TestServer server(dir, {"--drip", "/speakers=300"});
    auto client = make_client(HttpSettings::from_seconds(1, 1));
    RequestOptions status_only;
    status_only.read_body = false;
    const auto reply = client->get(server.url() + "/speakers", status_only);
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
}

TEST(HttpClient, ZeroTimeOutsRefuseEveryRequestWithoutSendingIt)
{
    TempDir dir;
    TestServer server(dir, {});
    for (const auto& settings : {HttpSettings::from_seconds(0, 5), HttpSettings::from_seconds(5, 0)}) {
        const auto reply = make_client(settings)->get(server.url() + "/version");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind(), ErrorKind::Timeout);
    }
    RequestOptions no_time;
    no_time.total_limit = 0ms;
    EXPECT_FALSE(make_client()->get(server.url() + "/version", no_time));
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, BodiesOverTheCapAreRefused)
{
    TempDir dir;
    TestServer server(dir, {});
    HttpSettings settings = HttpSettings::from_seconds(2, 2);
    settings.max_body_bytes = 100;
    const auto reply = make_client(settings)->post(server.url() + "/synthesis", {}, "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().to_string(), server.url() + "/synthesis の応答が大きすぎます: 上限の 100 バイトを超えました");
    // A request may set a tighter cap of its own, never a looser one.
    RequestOptions tighter;
    tighter.max_body_bytes = 10;
    const auto speakers = make_client()->get(server.url() + "/speakers", tighter);
    ASSERT_FALSE(speakers);
    EXPECT_EQ(speakers.error().to_string(), server.url() + "/speakers の応答が大きすぎます: 上限の 10 バイトを超えました");
    RequestOptions looser;
    looser.max_body_bytes = 1'000'000;
    EXPECT_FALSE(make_client(settings)->get(server.url() + "/speakers", looser));
}

TEST(HttpClient, AStopRequestEndsTheRequestInFlightAndSendsNoOther)
{
    TempDir dir;
    TestServer server(dir, {"--hang", "/synthesis"});
    std::stop_source stop;
    // Were the stop not seen, the request would end by its time-out instead.
    HttpSettings settings = HttpSettings::from_seconds(5, 60);
    settings.cancel = stop.get_token();
    auto client = make_client(settings);
    std::jthread stopper([&] {
        // Once the engine has the request.
        for (int waited = 0; waited < 2000 && server.requests().empty(); ++waited)
            std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    const auto reply = client->post(server.url() + "/synthesis", {}, "{}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), ErrorKind::Cancelled);
    EXPECT_EQ(reply.error().to_string(), server.url() + "/synthesis への要求を中断しました: 中断の指示を受けました");
    const auto after = client->get(server.url() + "/version");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind(), ErrorKind::Cancelled);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, OnlyHttpUrlsAreFollowed)
{
    TempDir dir;
    testing::write_file(dir / "secret", "secret");
    const auto reply = make_client()->get("file://" + (dir / "secret").string());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), ErrorKind::Invalid);
}

TEST(HttpClient, LoopbackRequestsNeverGoThroughAProxy)
{
    TempDir dir;
    TestServer server(dir, {});
    // A proxy that does not exist: a request through it would fail.
    testing::ScopedEnv proxy("http_proxy", testing::loopback_url(testing::free_port()));
    testing::ScopedEnv no_proxy("no_proxy", std::nullopt);
    const auto reply = make_client()->get(server.url() + "/version");
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->status, 200);
}

} // namespace
} // namespace qrn
