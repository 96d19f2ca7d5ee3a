#include "qrn-engines/registry_build.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "qrn-engines/http_engine.hpp"
#include "qrn-engines/xtts_engine.hpp"

namespace qrn {
namespace {

using testing::info;

class RecordingEngine final : public Engine {
public:
    explicit RecordingEngine(std::vector<std::string>& calls) : calls_(calls) {}
    Result<void> ensure_ready() override { return {}; }
    Result<void> synthesize(std::string_view text, const SynthRequest&, const std::filesystem::path&) override
    {
        calls_.push_back("synthesize " + std::string(text));
        return fail("refused");
    }
    bool has_speaker(std::string_view) override { return true; }
    void release() override { calls_.push_back("release"); }

private:
    std::vector<std::string>& calls_;
};

TEST(EngineRegistry, DispatchesByTheExactName)
{
    std::vector<std::string> calls;
    EngineRegistry registry;
    registry.register_engine("voicevox", std::make_shared<RecordingEngine>(calls));
    const auto done = registry.synthesize("voicevox", "text", {}, "out.wav");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), "refused");
    EXPECT_TRUE(registry.validate_style("voicevox", {}));
    for (const std::string_view name : {"VOICEVOX", ""}) {
        const auto missing = registry.synthesize(name, "text", {}, "out.wav");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().to_string(), fmt::format("engine '{}' not registered", name));
        EXPECT_FALSE(registry.validate_style(name, {}));
    }
    EXPECT_EQ(calls, std::vector<std::string>{"synthesize text"});
    EXPECT_EQ(registry.get("VOICEVOX"), nullptr);
}

TEST(EngineRegistry, DroppingItReleasesEveryEngineOnce)
{
    testing::CapturedEvents events;
    std::vector<std::string> calls;
    {
        EngineRegistry registry;
        for (const char* name : {"voicevox", "aivis", "xtts"})
            registry.register_engine(name, std::make_shared<RecordingEngine>(calls));
        registry.register_engine("xtts", std::make_shared<RecordingEngine>(calls)); // replaces, never released
        EngineRegistry moved = std::move(registry);
    }
    EXPECT_EQ(calls, std::vector<std::string>(3, "release"));
    EXPECT_THAT(events.take(), ::testing::UnorderedElementsAre(info("[voicevox] エンジンを停止します。"),
                                                               info("[aivis] エンジンを停止します。"),
                                                               info("[xtts] エンジンを停止します。")));
}

TEST(BuildEngineRegistry, AlwaysTheThreeEnginesFromTheConfiguration)
{
    EnginesConfig config;
    config.aivis = EngineUrl{"http://127.0.0.1:1/", std::nullopt, {"--a", "b c"}, 0};
    config.xtts.exe_path = "python";
    auto set = build_engine_registry(config);
    ASSERT_TRUE(set) << set.error().to_string();
    EXPECT_EQ(set->registry.names(), (std::vector<std::string>{"aivis", "voicevox", "xtts"}));
    EXPECT_EQ(set->infos, (std::vector<EngineInfo>{{"voicevox", std::nullopt}, {"aivis", std::nullopt}, {"xtts", "python"}}));

    const auto voicevox = std::dynamic_pointer_cast<HttpEngine>(set->registry.get("voicevox"));
    const auto aivis = std::dynamic_pointer_cast<HttpEngine>(set->registry.get("aivis"));
    const auto xtts = std::dynamic_pointer_cast<XttsEngine>(set->registry.get("xtts"));
    ASSERT_TRUE(voicevox && aivis && xtts);
    EXPECT_EQ(voicevox->url(), "http://127.0.0.1:50021");
    EXPECT_EQ(voicevox->start_settings().startup_timeout, std::chrono::seconds(60));
    EXPECT_TRUE(voicevox->start_settings().args.empty());
    EXPECT_EQ(aivis->url(), "http://127.0.0.1:1/");
    EXPECT_EQ(aivis->start_settings().startup_timeout, std::chrono::seconds(0));
    EXPECT_EQ(aivis->start_settings().args, (std::vector<std::string>{"--a", "b c"}));
    EXPECT_EQ(xtts->url(), "http://localhost:8020");
    EXPECT_EQ(xtts->start_settings().exe_path, "python");
}

TEST(BuildEngineRegistry, ReleasingEnginesThatWereNeverReadyLogsOnlyTheirStop)
{
    testing::CapturedEvents events;
    {
        auto set = build_engine_registry(EnginesConfig{});
        ASSERT_TRUE(set);
    }
    const auto messages = events.messages();
    EXPECT_EQ(messages.size(), 3u);
    for (const auto& message : messages) EXPECT_THAT(message, ::testing::EndsWith("エンジンを停止します。"));
}

} // namespace
} // namespace qrn
