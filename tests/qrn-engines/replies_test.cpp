#include "qrn-engines/replies.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

StyleMap styles(std::initializer_list<std::pair<std::string, std::uint32_t>> entries)
{
    StyleMap map;
    for (const auto& [name, id] : entries) map.set(name, id);
    return map;
}

TEST(SpeakersReply, MapsEachElementByTheStyleRules)
{
    const auto cache = parse_speakers_reply(R"( [
        {"name": "A", "styles": [{"name": "n", "id": 4294967297}, {"name": "neg", "id": -1},
                                 {"name": "frac", "id": 1.5}, {"name": "exp", "id": 1e2}, {"name": 7, "id": 2},
                                 {"name": "str", "id": "3"}, "not an object", {"name": "zero", "id": 0}]},
        {"styles": [{"name": "x", "id": 5}]},
        {"name": 12, "styles": {"name": "y", "id": 6}},
        {"name": "B", "styles": [{"name": "s", "id": 1}, {"name": "t", "id": 2}, {"name": "s", "id": 9}]},
        {"name": "C", "styles": []},
        "neither"
    ] )");
    ASSERT_TRUE(cache) << cache.error().to_string();
    const SpeakerCache expected{
        {"A", styles({{"n", 1}, {"zero", 0}})},
        // Without a string name: the empty name; the later element wins.
        {"", StyleMap{}},
        {"B", styles({{"s", 9}, {"t", 2}})},
        {"C", StyleMap{}},
    };
    EXPECT_EQ(*cache, expected);
    EXPECT_EQ(cache->at("B").first, "s");
}

TEST(SpeakersReply, ALaterSpeakerOfTheSameNameReplacesTheEarlier)
{
    const auto cache = parse_speakers_reply(
        R"([{"name":"A","styles":[{"name":"x","id":1}]},{"name":"A","styles":[{"name":"y","id":2}]}])");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->at("A"), styles({{"y", 2}}));
}

TEST(SpeakersReply, AnythingButOneJsonArrayIsAFormatError)
{
    for (const std::string_view body : {"{}", "", "[1] [2]", "[1,]", "\"text\"", "[\"\xff\"]"}) {
        const auto cache = parse_speakers_reply(body);
        ASSERT_FALSE(cache) << body;
        EXPECT_EQ(cache.error().kind(), ErrorKind::Format);
    }
    EXPECT_TRUE(parse_speakers_reply(" \n[]\t"));
}

TEST(SpeakersReply, NestingIsLimited)
{
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const auto refused = parse_speakers_reply(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "JSON の入れ子が 128 段を超えています");
    EXPECT_TRUE(parse_speakers_reply(std::string(128, '[') + std::string(128, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_speakers_reply(R"([")" + std::string(500, '[') + R"(\"["])"));
}

TEST(XttsSpeakersReply, KeepsStringNamesOnce)
{
    const auto names =
        parse_xtts_speakers_reply(R"([{"name":"b"},{"name":"a"},{"name":"b"},{"name":3},{"voice":"c"},"d",null])");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::set<std::string>{"a", "b"}));
}

TEST(QueryWithParams, WritesNumbersOverExistingKeysAsFloats)
{
    const SynthParams params{
        {"speedScale", 1.2}, {"pitchScale", std::string("0.1")}, {"tempoDynamicsScale", 1.1}, {"volumeScale", 2.0}};
    const auto body = query_with_params(
        R"({"volumeScale":1,"speedScale":1.0,"pitchScale":0.0,"outputSamplingRate":24000,"kana":"ア","accent_phrases":[]})",
        params);
    ASSERT_TRUE(body) << body.error().to_string();
    EXPECT_EQ(*body,
              R"({"accent_phrases":[],"kana":"ア","outputSamplingRate":24000,"pitchScale":0.0,"speedScale":1.2,"volumeScale":2.0})");
}

TEST(QueryWithParams, AnythingButAnObjectIsSentOnUnchanged)
{
    EXPECT_EQ(query_with_params(R"( [1, 2.5, "x"] )", {{"speedScale", 1.2}}).value(), R"([1,2.5,"x"])");
    EXPECT_FALSE(query_with_params("{", {}));
}

TEST(SettingsWithParams, WritesValuesOfAnyTypeOverExistingKeys)
{
    const SynthParams params{{"temperature", 0.7}, {"speed", 1.2}, {"enable_text_splitting", std::string("true")}};
    const auto body = settings_with_params(R"({"temperature":0.75,"enable_text_splitting":true,"top_k":50})", params);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"({"enable_text_splitting":"true","temperature":0.7,"top_k":50})");
    EXPECT_EQ(settings_with_params(R"([{"temperature":1}])", params).value(), R"([{"temperature":1}])");
}

TEST(TtsRequestBody, MembersInTheServersOrder)
{
    EXPECT_EQ(tts_request_body("", "female_01", "こんにちは\"\n"),
              R"({"language":"","speaker_name":"female_01","text":"こんにちは\"\n"})");
}

} // namespace
} // namespace qrn
