/*
 * Tests Timeline as a whole document. to_json must reproduce the stored golden fixture exactly,
 * from_json must read it back to an equal value, and doubles must survive a write and read bit for
 * bit. Loading errors must carry the expected kind and display text. The cases show that from_json
 * parses the text first, then checks schema_version, then reads the fields and finally validates,
 * with each stage giving its failure its own leading text.
 */
#include "qrn-timeline/timeline.hpp"

#include "../support/fixtures.hpp"
#include "sample_timeline.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qrn {
namespace {

using testing::read_fixture;
using testing::sample_timeline;

TEST(TimelineDocument, WritesTheGoldenTextByteForByte)
{
    EXPECT_EQ(sample_timeline().to_json(), read_fixture("timeline/golden.json"));
}

TEST(TimelineDocument, GoldenReadsBackEqualAndValidatesClean)
{
    const Timeline written = sample_timeline();
    // ensure_valid succeeds on the sample, so the fixture read below is compared with a document
    // that itself passes validation.
    EXPECT_TRUE(written.ensure_valid());
    const auto read = Timeline::from_json(read_fixture("timeline/golden.json"));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, written);
    // Writing the read value again must give the same text, so nothing is lost or reordered in the
    // round trip.
    EXPECT_EQ(read->to_json(), written.to_json());
}

TEST(TimelineDocument, FloatsRoundTripBitForBit)
{
    Timeline t = sample_timeline();
    // The values include a sum that is not exactly 0.3, negative zero, the smallest subnormal
    // 5e-324 and both ends of the double range. Each value is placed in three different records.
    const double values[] = {0.1 + 0.2, 1e16, 1.5e-7, -0.0, 5e-324, std::numeric_limits<double>::max(),
                             -1.7976931348623157e308, 123456.789e-20};
    for (double v : values) {
        SCOPED_TRACE(v);
        t.normalize.target_lufs = v;
        t.lines[0].measured_lufs = v;
        std::get<EventEntry::Se>(t.events[0].event).gain_db = v;
        const auto read = Timeline::from_json(t.to_json());
        ASSERT_TRUE(read) << read.error().to_string();
        // bit_cast compares the raw bits, so -0.0 coming back as 0.0 would fail here, where ==
        // would let it pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read->normalize.target_lufs), std::bit_cast<std::uint64_t>(v));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read->lines[0].measured_lufs), std::bit_cast<std::uint64_t>(v));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<EventEntry::Se>(read->events[0].event).gain_db),
                  std::bit_cast<std::uint64_t>(v));
    }
}

TEST(TimelineDocument, AbsentStyleHasNoKeyAndNullStyleReadsAsAbsent)
{
    const Timeline t = sample_timeline();
    const std::string text = t.to_json();
    EXPECT_EQ(text.find("\"style\""), text.rfind("\"style\"")); // only the second scene has one
    std::string with_null = text;
    // 19 is the length of "style": "subtitle" with its quotes: 7 for the quoted key, 2 for the
    // colon and space, and 10 for the quoted value.
    with_null.replace(with_null.find("\"style\": \"subtitle\""), 19, "\"style\": null");
    const auto read = Timeline::from_json(with_null);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_FALSE(read->scenes[1].style);
}

TEST(TimelineDocument, EmptyListsAndUnknownKeys)
{
    Timeline t;
    t.script_sha256 = std::string(64, 'a');
    t.audio_sha256 = std::string(64, 'b');
    t.normalize.target_lufs = -23.0;
    // The expected text fixes the layout: two-space indent, one key per line, and empty lists
    // written as []. It also shows the defaults schema_version 3, sample_rate 48000 and
    // duration_ms 0, and that a whole double such as -23.0 keeps its .0.
    EXPECT_EQ(t.to_json(), "{\n"
                           "  \"schema_version\": 3,\n"
                           "  \"script\": \"\",\n"
                           "  \"script_sha256\": \"" + std::string(64, 'a') + "\",\n"
                           "  \"audio_sha256\": \"" + std::string(64, 'b') + "\",\n"
                           "  \"sample_rate\": 48000,\n"
                           "  \"duration_ms\": 0,\n"
                           "  \"normalize\": {\n"
                           "    \"target_lufs\": -23.0\n"
                           "  },\n"
                           "  \"cast\": [],\n"
                           "  \"scenes\": [],\n"
                           "  \"takes\": [],\n"
                           "  \"lines\": [],\n"
                           "  \"events\": []\n"
                           "}");
    std::string extra = t.to_json();
    // Offset 1 is just after the opening brace, so the unknown key becomes the first key. Its
    // trailing comma keeps the text valid, and the read must still equal t.
    extra.insert(1, "\n  \"later\": {\"x\": [1, {\"y\": null}]},");
    const auto read = Timeline::from_json(extra);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, t);
}

TEST(TimelineLoading, ErrorsAndTheirDisplay)
{
    const std::string golden = read_fixture("timeline/golden.json");
    // Cutting the text before the events key and closing the object gives a document that parses
    // but lacks events.
    std::string no_events = golden.substr(0, golden.find(",\n  \"events\"")) + "\n}";
    std::string bad_index = golden;
    // 10 is the length of "index": 1; the first match is the first scene's index.
    bad_index.replace(bad_index.find("\"index\": 1"), 10, "\"index\": -1");
    std::string duplicate_cut = golden;
    // 9 is the length of the quoted "S01-C02". The copy still parses with correct types but fails
    // validation with a repeated cut ID.
    duplicate_cut.replace(duplicate_cut.find("\"S01-C02\""), 9, "\"S01-C01\"");

    struct Case { std::string text; const char* display; };
    // A syntax error wins even when a version is present. Any version other than 3 is refused
    // before other fields are read. A version that is not a non-negative integer within u64 is
    // shown without a number. When schema_version is given twice, the last one, 3, counts, and the
    // later script check fails.
    const Case cases[] = {
        {"{\"schema_version\": 2}", "timeline.json の版が 2 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": 18446744073709551615, \"x\": ",
         "timeline.json を読めません: EOF while parsing a value at line 1 column 47"},
        {"{\"schema_version\": 18446744073709551615}",
         "timeline.json の版が 18446744073709551615 です(3 が必要です)。build をやり直してください"},
        {"{}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": \"3\"}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": 3.0}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": 3e0}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": -3}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": null}", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": 18446744073709551616}",
         "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"[3]", "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください"},
        {"{\"schema_version\": 2, \"schema_version\": 3, \"script\": 1}",
         "timeline.json を読めません: invalid type: integer `1`, expected a string"},
        {"", "timeline.json を読めません: EOF while parsing a value at line 1 column 1"},
        {golden.substr(0, 200), "timeline.json を読めません: EOF while parsing a string at line 5 column 63"},
        {no_events, "timeline.json を読めません: missing field `events`"},
        {bad_index, "timeline.json を読めません: invalid value: integer `-1`, expected usize"},
        {duplicate_cut, "timeline.json の内容が正しくありません: カット ID が重複しています: S01-C01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto read = Timeline::from_json(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().to_string(), c.display);
    }
}

TEST(TimelineLoading, CasesCarryWhatTheyFound)
{
    const auto version = Timeline::from_json("{\"schema_version\": 7}");
    // Version and syntax failures share ErrorKind::Format; only a failed validation gives
    // ErrorKind::Invalid.
    EXPECT_EQ(version.error().kind(), ErrorKind::Format);
    EXPECT_EQ(version.error().to_string(), "timeline.json の版が 7 です(3 が必要です)。build をやり直してください");
    EXPECT_EQ(Timeline::from_json("\"3\"").error().to_string(),
              "timeline.json の版が 不明 です(3 が必要です)。build をやり直してください");
    const auto syntax = Timeline::from_json("{");
    EXPECT_EQ(syntax.error().kind(), ErrorKind::Format);
    // chain() holds the outer context first and the cause after it.
    EXPECT_EQ(syntax.error().chain().front(), "timeline.json を読めません");
    const auto invalid = Timeline::from_json([] {
        Timeline t = sample_timeline();
        t.sample_rate = 44100;
        t.cast.push_back(t.cast.front());
        return t.to_json();
    }());
    EXPECT_EQ(invalid.error().kind(), ErrorKind::Invalid);
    // Both faults appear in one cause, joined by " / ", with the cast duplicate before
    // sample_rate. Validation therefore gathers every message instead of stopping at the first.
    EXPECT_EQ(invalid.error().chain(),
              (std::vector<std::string>{"timeline.json の内容が正しくありません",
                                        "役名が重複しています: 花子 / sample_rate は 48000 のはずです(44100)"}));
}

} // namespace
} // namespace qrn
