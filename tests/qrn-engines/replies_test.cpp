#include "qrn-engines/replies.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// A repeated key counts by its last value, and only an element's own
// "name" and "styles" and a style's own "name" and "id" count, at any depth
// of the reply's other members.
TEST(SpeakersReply, RepeatedKeysAndNestedValuesCountAsInTheParsedValue)
{
    const auto cache = parse_speakers_reply(R"([
        {"name": "A", "styles": [[{"name": "nested", "id": 1}], {"name": "s", "id": 2, "name": "t"}], "name": "B"},
        {"name": "C", "styles": [{"name": "x", "id": 1}], "styles": {"name": "y", "id": 2}},
        {"name": "D", "styles": [{"id": 1, "name": "x", "id": -1}, {"name": {"name": "inner"}, "id": 3}]},
        {"name": "E", "extra": {"name": "F", "styles": [{"name": "z", "id": 4}]}, "styles": [{"name": "e", "id": [5]}]},
        [{"name": "G"}]
    ])");
    ASSERT_TRUE(cache) << cache.error().to_string();
    const SpeakerCache expected{{"B", styles({{"t", 2}})}, {"C", StyleMap{}}, {"D", StyleMap{}}, {"E", StyleMap{}},
                                {"", StyleMap{}}};
    EXPECT_EQ(*cache, expected);
    const auto names = parse_xtts_speakers_reply(R"([{"name":"a","name":"b"},{"name":"c","name":1},{"x":{"name":"d"}}])");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::set<std::string>{"b"}));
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

// What is sent back must be what a parsed value would write: every object's
// keys in byte order, a repeated key's last value, numbers and strings in
// the writer's forms. The parsed value is the reference here.
TEST(QueryWithParams, WritesWhatTheParsedValueWould)
{
    const SynthParams params{{"speedScale", 1.25}, {"kana", std::string("カ")}, {"volumeScale", 2.0}};
    for (const std::string_view body : {
             R"({"b":1,"a":{"z":[{"y":1,"x":2},{}],"c":"\u00e9\"\\\u0001\ud83d\ude00"},"speedScale":1,"kana":"ア"})",
             R"({"speedScale":1,"speedScale":{"deep":true},"a":0,"a":-0,"A":1e2,"B":1.5e-7,"C":12345678901234567890})",
             R"({"n":-9223372036854775808,"m":18446744073709551615,"f":0.1,"g":100.0,"h":[[],[{}],null,false]})",
             R"({"z":{"volumeScale":1},"volumeScale":3,"ﾃ":1,"テ":2,"~":3})",
             R"(  "just a string"  )", "3", "[1,{\"b\":1,\"a\":2}]", "null",
         }) {
        SCOPED_TRACE(body);
        nlohmann::json parsed = nlohmann::json::parse(body);
        if (parsed.is_object()) {
            if (parsed.contains("speedScale")) parsed["speedScale"] = 1.25;
            if (parsed.contains("volumeScale")) parsed["volumeScale"] = 2.0;
        }
        const auto written = query_with_params(body, params);
        ASSERT_TRUE(written) << written.error().to_string();
        EXPECT_EQ(*written, parsed.dump());
        EXPECT_EQ(compact_json(body).value(), nlohmann::json::parse(body).dump());
    }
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
