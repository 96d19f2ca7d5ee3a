#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "qrn-engines/registry_build.hpp"

namespace qrn {
namespace {

// Everything the engine layer has to say goes to the capture while a step
// runs; nothing reaches the console, and without a capture it is dropped.
TEST(EngineEvents, ReachTheCaptureAndNothingElse)
{
    testing::TempDir dir;
    testing::PrivateRuntime runtime(dir);
    EnginesConfig config;
    config.voicevox.url = testing::loopback_url(testing::free_port());
    config.voicevox.exe_path = "/nonexistent/engine";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::vector<CapturedEvent> captured;
    {
        testing::CapturedEvents events;
        {
            auto set = build_engine_registry(config);
            ASSERT_TRUE(set);
            EXPECT_FALSE(set->registry.get("voicevox")->ensure_ready());
        }
        captured = events.take();
    }
    {
        auto set = build_engine_registry(config); // no capture: its events go nowhere
        ASSERT_TRUE(set);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> messages;
    for (const auto& event : captured) messages.push_back(event.message);
    EXPECT_THAT(messages, ::testing::ElementsAre(
                              "[voicevox] exe_path が見つかりません。インストール済みのエンジンを探します: /nonexistent/engine",
                              "[voicevox] 起動を確認できません。プロセスを起動します: /nonexistent/engine ",
                              ::testing::EndsWith("エンジンを停止します。"), ::testing::EndsWith("エンジンを停止します。"),
                              ::testing::EndsWith("エンジンを停止します。")));
}

} // namespace
} // namespace qrn
