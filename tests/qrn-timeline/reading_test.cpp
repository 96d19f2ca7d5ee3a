/*
 * Checks the JSON reader of each timeline record against exact error texts and against inputs it
 * must accept. The read helper parses the text, turning a syntax failure into a "syntax: " string,
 * then hands the parsed value to the record's own deserialize. error_of reduces that result to its
 * message, and read_error picks the record by name, so the case tables can hold plain strings.
 * Further tests read valid shapes in both object and array form, and write events with
 * json::Writer before reading them back.
 */
#include "qrn-base/json_reader.hpp"
#include "qrn-timeline/timeline.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qrn {
namespace {

template <class R>
json::Typed<R> read(std::string_view text)
{
    const auto value = json::parse(text);
    // Both stages report errors as strings, so the parse error is flattened with to_string and
    // marked with a "syntax: " prefix to keep it apart from the record's own messages. No expected
    // message here has that prefix, so every case text must parse.
    if (!value) return std::unexpected("syntax: " + value.error().to_string());
    return R::deserialize(*value);
}

template <class R>
std::string error_of(std::string_view text)
{
    const auto r = read<R>(text);
    // A record that reads without error yields "(read)" in place of a message. A case that should
    // fail but passes then shows up as a plain mismatch in EXPECT_EQ rather than as an access to
    // an absent error.
    return r ? std::string("(read)") : r.error();
}

// The record whose reader a case uses.
std::string read_error(std::string_view record, std::string_view text)
{
    // Names are compared exactly. A name not in this list returns "unknown record", which no
    // expected message equals, so a misspelt record name makes its case fail instead of being
    // skipped.
    if (record == "Timeline") return error_of<Timeline>(text);
    if (record == "Normalize") return error_of<Normalize>(text);
    if (record == "CastEntry") return error_of<CastEntry>(text);
    if (record == "SceneEntry") return error_of<SceneEntry>(text);
    if (record == "CutEntry") return error_of<CutEntry>(text);
    if (record == "Visual") return error_of<Visual>(text);
    if (record == "NoteEntry") return error_of<NoteEntry>(text);
    if (record == "TakeEntry") return error_of<TakeEntry>(text);
    if (record == "Trim") return error_of<Trim>(text);
    if (record == "LineEntry") return error_of<LineEntry>(text);
    if (record == "EventEntry") return error_of<EventEntry>(text);
    return "unknown record";
}

// The ten reason names, in the order the reader lists them. The TakeEntry case with reason "late"
// expects this whole text after "unknown variant `late`, expected ".
constexpr const char* all_reasons =
    "one of `no_file`, `duplicate`, `unreadable`, `silent`, `split_failed`, `cuts_invalid`, `order_mismatch`, "
    "`sync_mismatch`, `bad_format`, `unmeasurable`";

TEST(TimelineReading, MessagesOfTheRecords)
{
    // Arrays are read as the positional form of a record: Normalize takes one element, Trim three
    // and LineEntry sixteen. A short array reports its length against that count, and a long one
    // asks for fewer elements. The kind of a Visual is either a case-sensitive name or a map with
    // exactly one key whose value is null. A string given where a record is wanted is echoed with
    // control characters escaped and non-ASCII text kept as it is.
    struct Case { const char* record; const char* text; std::string message; };
    // The reported error is not always the first one in the text. A value of the wrong type is
    // reported before any missing field, as {"index": -1} names the index and not the absent id.
    // Integer fields refuse any float form, so 1e3 is shown as `1000.0`. 9223372036854775808, one
    // past the i64 maximum, is an invalid value, while 18446744073709551616, one past the u64
    // maximum, comes back as a float and so is an invalid type.
    const Case cases[] = {
        {"NoteEntry", R"({"id": "S01-N01", "text": "t", "start_ms": 0})", "missing field `end_ms`"},
        {"CutEntry", "{}", "missing field `id`"},
        {"LineEntry", R"({"text": 5, "cast": null})", "invalid type: null, expected a string"},
        {"LineEntry", R"({"cast": [], "scene": "S01"})", "invalid type: sequence, expected a string"},
        {"CutEntry", R"({"id": "a", "start_ms": 1.0, "end_ms": 0})",
         "invalid type: floating point `1.0`, expected i64"},
        {"CutEntry", R"({"id": "a", "start_ms": 1e3, "end_ms": 0})",
         "invalid type: floating point `1000.0`, expected i64"},
        {"CutEntry", R"({"id": "a", "start_ms": 9223372036854775808, "end_ms": 0})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"CutEntry", R"({"id": "a", "start_ms": "0", "end_ms": 0})", "invalid type: string \"0\", expected i64"},
        {"CutEntry", R"({"id": "a", "start_ms": 0, "end_ms": 0, "visual": "x"})",
         "invalid type: string \"x\", expected struct Visual"},
        {"SceneEntry", R"({"index": -1})", "invalid value: integer `-1`, expected usize"},
        {"SceneEntry", R"({"id": "S01", "index": 18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {"SceneEntry", R"({"silent": "true"})", "invalid type: string \"true\", expected a boolean"},
        {"SceneEntry", R"({"id": "S01", "index": 1, "silent": false, "start_ms": 0, "end_ms": 0, "cuts": null})",
         "invalid type: null, expected a sequence"},
        {"SceneEntry", R"({"id": "S01", "index": 1, "silent": false, "start_ms": 0, "end_ms": 0, "cuts": []})",
         "missing field `notes`"},
        {"Timeline", R"({"schema_version": 3, "sample_rate": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"Timeline", R"({"schema_version": 3, "sample_rate": -1})", "invalid value: integer `-1`, expected u32"},
        {"Timeline", R"({"schema_version": 3})", "missing field `script`"},
        {"Normalize", R"({"target_lufs": null})", "invalid type: null, expected f64"},
        {"Normalize", R"({"target_lufs": true})", "invalid type: boolean `true`, expected f64"},
        {"Normalize", "[]", "invalid length 0, expected struct Normalize with 1 element"},
        {"Normalize", "[1, 2]", "invalid length 2, expected fewer elements in array"},
        {"Normalize", "-17.3", "invalid type: floating point `-17.3`, expected struct Normalize"},
        {"CastEntry", R"({"name": null, "speaker": "x"})", "invalid type: null, expected a string"},
        {"CastEntry", R"({"speaker": "x"})", "missing field `name`"},
        {"CastEntry", "\"a\\\"b\\\\c\\n\\t\\r\\u0000\\u0001\\u007f\\u0085日本\"",
         "invalid type: string \"a\\\"b\\\\c\\n\\t\\r\\0\\u{1}\\u{7f}\\u{85}日本\", expected struct CastEntry"},
        {"CastEntry", "false", "invalid type: boolean `false`, expected struct CastEntry"},
        {"CastEntry", "-5", "invalid type: integer `-5`, expected struct CastEntry"},
        {"CastEntry", "null", "invalid type: null, expected struct CastEntry"},
        {"Visual", R"({"text": "t", "kind": null})", "missing field `loop`"},
        {"Visual", R"({"text": "t", "kind": "gif", "loop": false})",
         "unknown variant `gif`, expected `image` or `video`"},
        {"Visual", R"({"text": "t", "kind": "Image", "loop": false})",
         "unknown variant `Image`, expected `image` or `video`"},
        {"Visual", R"({"text": "t", "kind": {"video": 1}, "loop": false})",
         "invalid type: integer `1`, expected unit"},
        {"Visual", R"({"text": "t", "kind": {"gif": 1}, "loop": false})",
         "unknown variant `gif`, expected `image` or `video`"},
        {"Visual", R"({"text": "t", "kind": {}, "loop": false})",
         "invalid value: map, expected map with a single key"},
        {"Visual", R"({"text": "t", "kind": {"image": null, "video": null}, "loop": false})",
         "invalid value: map, expected map with a single key"},
        {"Visual", R"({"text": "t", "kind": [], "loop": false})", "invalid type: sequence, expected string or map"},
        {"Visual", R"({"text": "t", "kind": 0, "loop": false})", "invalid type: integer `0`, expected string or map"},
        {"TakeEntry", R"({"id": "a", "tracks": [null, "x"], "files": [null]})", "invalid type: null, expected a string"},
        {"TakeEntry", R"({"id": "a", "tracks": null, "files": []})", "invalid type: null, expected a sequence"},
        {"TakeEntry", R"({"id": "a", "tracks": [], "files": [], "missing": true, "reason": "late"})",
         std::string("unknown variant `late`, expected ") + all_reasons},
        {"TakeEntry", R"({"id": "a", "tracks": [], "files": [], "missing": true, "trims": [{"head_ms": 1}]})",
         "missing field `tail_ms`"},
        {"Trim", "[null, 10]", "invalid length 2, expected struct Trim with 3 elements"},
        {"Trim", "[null, 10, 20, 30]", "invalid length 4, expected fewer elements in array"},
        {"Trim", R"(["a", "b"])", "invalid type: string \"b\", expected i64"},
        {"LineEntry", R"(["S01-L001"])", "invalid length 1, expected struct LineEntry with 16 elements"},
        {"LineEntry", R"({"id": "x", "scene": "S01", "cast": "c", "text": "t", "start_ms": 0, "end_ms": 1,
                        "take": "x", "norm_clamped": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {"LineEntry", R"({"id": "x", "scene": "S01", "cast": "c", "text": "t", "start_ms": 0, "end_ms": 1,
                        "take": "x", "reason": {"no_file": null}})",
         "missing field `missing`"},
    };
    // SCOPED_TRACE adds the record and text of the current case to any failure, since EXPECT_EQ
    // alone would not say which row of the table failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record) + " " + c.text);
        EXPECT_EQ(read_error(c.record, c.text), c.message);
    }
}

// EventEntry is chosen by its "type" key, whose value must match one of the three lowercase names
// exactly. An array is read as the tag followed by the fields, so its length is counted without
// the tag: ["se", "a.wav", 100] has 2 fields where Se needs 3, and ["se", "a", 1, 2, 3] has 4.
TEST(TimelineReading, MessagesOfEvents)
{
    struct Case { const char* text; const char* message; };
    // For se, missing fields are reported as file, then start_ms, then gain_db, whatever keys are
    // present. An empty array has no tag, so it reports a missing type. A stray file key does not
    // stop bgm_stop from asking for start_ms.
    const Case cases[] = {
        {R"({"type": "SE", "file": "a", "start_ms": 0, "gain_db": 0})",
         "unknown variant `SE`, expected one of `se`, `bgm_start`, `bgm_stop`"},
        {R"({"type": "Se"})", "unknown variant `Se`, expected one of `se`, `bgm_start`, `bgm_stop`"},
        {R"({"type": null})", "invalid type: null, expected variant identifier"},
        {R"({"file": 3, "type": 5})", "invalid type: integer `5`, expected variant identifier"},
        {R"({"file": "a"})", "missing field `type`"},
        {"\"se\"", "invalid type: string \"se\", expected internally tagged enum EventEntry"},
        {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum EventEntry"},
        {"true", "invalid type: boolean `true`, expected internally tagged enum EventEntry"},
        {"null", "invalid type: null, expected internally tagged enum EventEntry"},
        {"[]", "missing field `type`"},
        {"[1]", "invalid type: integer `1`, expected variant identifier"},
        {R"(["se", "a.wav", 100])", "invalid length 2, expected struct variant EventEntry::Se with 3 elements"},
        {R"(["bgm_start"])", "invalid length 0, expected struct variant EventEntry::BgmStart with 2 elements"},
        {R"(["bgm_stop"])", "invalid length 0, expected struct variant EventEntry::BgmStop with 1 element"},
        {R"(["se", "a", 1, 2, 3])", "invalid length 4, expected 3 elements in sequence"},
        {R"(["bgm_start", "a", 1, 2])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["bgm_stop", 1, 2])", "invalid length 2, expected 1 element in sequence"},
        {R"(["bgm_start", 1, 2, 3])", "invalid type: integer `1`, expected a string"},
        {R"({"type": "se", "start_ms": 1.5, "file": "a", "gain_db": 0})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"type": "se", "file": "a", "start_ms": 0, "gain_db": "0"})", "invalid type: string \"0\", expected f64"},
        {R"({"type": "bgm_start", "file": null, "start_ms": 0})", "invalid type: null, expected a string"},
        {R"({"type": "se"})", "missing field `file`"},
        {R"({"type": "se", "file": "a"})", "missing field `start_ms`"},
        {R"({"type": "se", "start_ms": 0, "file": "a"})", "missing field `gain_db`"},
        {R"({"type": "bgm_stop", "file": "a"})", "missing field `start_ms`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error("EventEntry", c.text), c.message);
    }
}

TEST(TimelineReading, AcceptedShapes)
{
    // Unknown keys are skipped whatever they hold. A key given twice keeps its last value, so
    // start_ms is 1 here and not 0.
    EXPECT_EQ(read<NoteEntry>(R"({"end_ms": 2, "x": {"deep": [1, {"y": null}]}, "id": "S01-N01", "text": "t",
                                  "start_ms": 0, "start_ms": 1})"),
              (NoteEntry{"S01-N01", "t", 1, 2}));
    // The array form of Trim takes null for its first field.
    EXPECT_EQ(read<Trim>("[null, 10, 20]"), (Trim{std::nullopt, 10, 20}));
    // An integer is accepted where a double is wanted, giving -14.0.
    EXPECT_EQ(read<Normalize>(R"({"target_lufs": -14})")->target_lufs, -14.0);
    // 18446744073709551615, the u64 maximum, is accepted for index. A negative start_ms and null
    // name and style are also read without complaint, so range rules are not applied while
    // reading.
    EXPECT_EQ(read<SceneEntry>(R"({"id": "S01", "index": 18446744073709551615, "silent": true, "start_ms": -1,
                                   "end_ms": 0, "cuts": [], "notes": [], "name": null, "style": null})"),
              (SceneEntry{"S01", std::nullopt, 18446744073709551615ull, true, -1, 0, {}, {}, std::nullopt}));
    // The map form {"video": null} selects the video kind; the next read shows that an absent kind
    // stays empty.
    EXPECT_EQ(read<Visual>(R"({"text": "", "kind": {"video": null}, "loop": true})"),
              (Visual{"", VisualKind::video, true}));
    EXPECT_EQ(read<Visual>(R"({"text": "", "loop": true})"), (Visual{"", std::nullopt, true}));
    // The positional form of CastEntry, with null for its optional third field.
    EXPECT_EQ(read<CastEntry>(R"(["a", "b", null])"), (CastEntry{"a", "b", std::nullopt}));
    EXPECT_EQ(read<CutEntry>(R"({"id": "S01-C01", "start_ms": 0, "end_ms": 1})"),
              (CutEntry{"S01-C01", 0, 1, std::nullopt}));
    // A null trims list reads as absent rather than as an empty list, and the reason name maps to
    // its enum value.
    EXPECT_EQ(read<TakeEntry>(R"({"id": "a", "tracks": [null, "x"], "files": [], "trims": null, "missing": true,
                                  "reason": "sync_mismatch"})"),
              (TakeEntry{"a", {std::nullopt, "x"}, {}, std::nullopt, true, Reason::sync_mismatch}));
    // -0 is 0, within the range of every integer kind.
    EXPECT_EQ(read<SceneEntry>(R"({"id": "S01", "index": -0, "silent": false, "start_ms": -0,
                                   "end_ms": 0, "cuts": [], "notes": []})"),
              (SceneEntry{"S01", std::nullopt, 0, false, 0, 0, {}, {}, std::nullopt}));
    // read_integer uses its second argument only in the message. -0 reads as 0 for an unsigned
    // type, while -1 is refused.
    EXPECT_EQ(json::read_integer<std::uint32_t>(*json::parse("-0"), "u32"), 0u);
    EXPECT_EQ(json::read_integer<std::uint32_t>(*json::parse("-1"), "u32").error(),
              "invalid value: integer `-1`, expected u32");
    // Only the required fields are given, so every optional field must come back empty.
    const auto line = read<LineEntry>(R"({"id": "S01-L001", "scene": "S01", "cast": "c", "text": "t",
        "start_ms": 0, "end_ms": 1, "take": "S01_L001", "missing": false})");
    ASSERT_TRUE(line) << line.error();
    // Each optional converts to true when it holds a value, so this check fails if any field was
    // filled in, even norm_clamped holding false.
    EXPECT_FALSE(line->track || line->measured_lufs || line->requested_gain_db || line->norm_gain_db ||
                 line->norm_clamped || line->src_start_ms || line->src_end_ms || line->reason);
}

TEST(TimelineReading, EventShapes)
{
    using Se = EventEntry::Se;
    using BgmStart = EventEntry::BgmStart;
    using BgmStop = EventEntry::BgmStop;
    struct Case { const char* text; EventEntry event; };
    // Keys may come in any order, with "type" last. Keys a variant lacks, such as file for
    // bgm_stop or gain_db for bgm_start, are skipped. A repeated "type" keeps its last value, so
    // the fourth case reads as se.
    const Case cases[] = {
        {R"({"file": "a.wav", "start_ms": 0, "gain_db": -3.5, "type": "se"})", {Se{"a.wav", 0, -3.5}}},
        {R"({"type": "bgm_stop", "start_ms": 500, "file": "x.wav"})", {BgmStop{500}}},
        {R"({"type": "bgm_start", "file": "b.wav", "start_ms": 7, "gain_db": 2})", {BgmStart{"b.wav", 7}}},
        {R"({"type": "bgm_stop", "type": "se", "file": "a", "start_ms": 1, "gain_db": 3})", {Se{"a", 1, 3.0}}},
        {R"(["bgm_stop", 1200])", {BgmStop{1200}}},
        {R"(["se", "a.wav", 100, -2])", {Se{"a.wav", 100, -2.0}}},
        {R"({"type": "se", "file": "a", "start_ms": -5, "gain_db": 1e300})", {Se{"a", -5, 1e300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read_event = read<EventEntry>(c.text);
        // ASSERT stops this case before a failed read is dereferenced.
        ASSERT_TRUE(read_event) << read_event.error();
        EXPECT_EQ(*read_event, c.event);
    }
}

TEST(TimelineReading, EventsRoundTrip)
{
    for (const EventEntry& e : {EventEntry{EventEntry::Se{"効果音.wav", 10, -3.5}},
                                EventEntry{EventEntry::BgmStart{"a\"b.wav", 0}}, EventEntry{EventEntry::BgmStop{99}}}) {
        // Each event is written and read back. The file names hold non-ASCII text and a quote so
        // that escaping is exercised both ways.
        json::Writer w;
        e.write(w);
        const std::string text = w.take();
        // find returning 0 means the text starts with an object whose first key is "type",
        // indented by two spaces.
        EXPECT_EQ(text.find("{\n  \"type\": \""), 0u) << text;
        EXPECT_EQ(read<EventEntry>(text), e);
    }
}

} // namespace
} // namespace qrn
