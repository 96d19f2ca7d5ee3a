#include "qrn-build/synth_record.hpp"

#include "qrn-base/sha256.hpp"

#include "../support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

const std::string A64(64, 'a');
const std::string B64(64, 'b');

SynthEntry entry(std::string text) { return {"voicevox", std::move(text), A64, B64}; }

TEST(SynthRecord, NoFileIsAnEmptyRecordAndSavesAsAnEmptyMap)
{
    TempDir dir;
    const auto loaded = load_synth_record(dir.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, SynthRecord{});
    EXPECT_TRUE(load_synth_record(dir / "no such folder"));
    ASSERT_TRUE(save_synth_record(*loaded, dir.path()));
    EXPECT_EQ(read_file(dir / "synth.json"), "{\n  \"version\": 1,\n  \"entries\": {}\n}");
    EXPECT_EQ(testing::entry_names(dir.path()), (std::set<std::string>{"synth.json"}));
}

TEST(SynthRecord, EntriesAreWrittenInByteOrderWithTheirFourMembers)
{
    SynthRecord record;
    record.version = 7;
    record.entries["S01-L010"] = entry("十");
    record.entries["S01-L002"] = entry("\"二\"\n");
    record.entries["S02-L001"] = {"xtts", "ok", B64, A64};
    const std::string a = "\"" + A64 + "\"";
    const std::string b = "\"" + B64 + "\"";
    EXPECT_EQ(synth_record_json(record),
              "{\n  \"version\": 7,\n  \"entries\": {\n"
              "    \"S01-L002\": {\n      \"engine\": \"voicevox\",\n      \"text\": \"\\\"二\\\"\\n\",\n"
              "      \"params_hash\": " + a + ",\n      \"file_sha256\": " + b + "\n    },\n"
              "    \"S01-L010\": {\n      \"engine\": \"voicevox\",\n      \"text\": \"十\",\n"
              "      \"params_hash\": " + a + ",\n      \"file_sha256\": " + b + "\n    },\n"
              "    \"S02-L001\": {\n      \"engine\": \"xtts\",\n      \"text\": \"ok\",\n"
              "      \"params_hash\": " + b + ",\n      \"file_sha256\": " + a + "\n    }\n  }\n}");
}

// The version is kept whatever it is, members of other names are read past
// and gone after the next save, and the members may come in any order.
TEST(SynthRecord, ReadsAnyOrderKeepsTheVersionAndDropsOtherMembers)
{
    TempDir dir;
    write_file(dir / "synth.json", "{\"x\": [1, {\"y\": null}], \"entries\": {\"S01-L001\": {\"file_sha256\": \"" + B64 +
                                       "\", \"note\": 1, \"text\": \"一\", \"engine\": \"voicevox\", \"params_hash\": \"" +
                                       A64 + "\"}}, \"version\": 7}  \r\n");
    const auto loaded = load_synth_record(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    SynthRecord expected;
    expected.version = 7;
    expected.entries["S01-L001"] = entry("一");
    EXPECT_EQ(*loaded, expected);
    ASSERT_TRUE(save_synth_record(*loaded, dir.path()));
    EXPECT_EQ(read_file(dir / "synth.json"), synth_record_json(expected));
    EXPECT_EQ(load_synth_record(dir.path()), expected);
}

TEST(SynthRecord, RefusesTextsOfTheWrongShape)
{
    const std::string good_entry = "{\"engine\": \"e\", \"text\": \"t\", \"params_hash\": \"p\", \"file_sha256\": \"f\"}";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"entry without file_sha256", "{\"version\": 1, \"entries\": {\"S01-L001\": {\"engine\": \"e\", \"text\": \"t\", \"params_hash\": \"p\"}}}",
         "missing field `file_sha256`"},
        {"two entries members", "{\"version\": 1, \"entries\": {}, \"entries\": {}}", "duplicate field `entries`"},
        {"a member of an entry twice",
         "{\"version\": 1, \"entries\": {\"S01-L001\": {\"engine\": \"e\", \"engine\": \"e\", \"text\": \"t\", \"params_hash\": \"p\", \"file_sha256\": \"f\"}}}",
         "duplicate field `engine`"},
        {"one line twice", "{\"version\": 1, \"entries\": {\"S01-L001\": " + good_entry + ", \"S01-L001\": " + good_entry + "}}",
         "duplicate entry `S01-L001`"},
        {"trailing text", "{\"version\": 1, \"entries\": {}} x", "trailing characters"},
        {"no version", "{\"entries\": {}}", "missing field `version`"},
        {"version beyond 32 bits", "{\"version\": 4294967296, \"entries\": {}}", "invalid value"},
        {"negative version", "{\"version\": -1, \"entries\": {}}", "invalid value"},
        {"version as text", "{\"version\": \"1\", \"entries\": {}}", "invalid type"},
        {"entries as a list", "{\"version\": 1, \"entries\": []}", "invalid type"},
        {"a number as text", "{\"version\": 1, \"entries\": {\"S01-L001\": {\"engine\": 1, \"text\": \"t\", \"params_hash\": \"p\", \"file_sha256\": \"f\"}}}",
         "invalid type: integer `1`, expected"},
        {"not an object", "[]", "invalid type"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "synth.json", c.text);
        const auto loaded = load_synth_record(dir.path());
        ASSERT_FALSE(loaded) << c.name;
        const std::string head = (dir / "synth.json").string() + " の形式が正しくありません: ";
        EXPECT_THAT(loaded.error().to_string(), StartsWith(head + c.reason)) << c.name;
        EXPECT_THAT(loaded.error().to_string(), ::testing::HasSubstr(" at line ")) << c.name;
    }
}

TEST(SynthRecord, TextThatIsNotUtf8CannotBeRead)
{
    TempDir dir;
    // "合成" in Shift_JIS.
    write_file(dir / "synth.json", "{\"version\": 1, \"entries\": {\"\x8d\x87\x90\xac\": {}}}");
    const auto loaded = load_synth_record(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error().to_string(), StartsWith((dir / "synth.json").string() + " を読めません: "));
}

// The old record stands when the new one cannot take its place, and no
// temporary is left behind.
TEST(SynthRecord, AFailedSaveLeavesTheFolderAsItWas)
{
    TempDir dir;
    fs::create_directory(dir / "synth.json");
    write_file(dir / "synth.json" / "inside", "x");
    const auto saved = save_synth_record(SynthRecord{}, dir.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(testing::entry_names(dir.path()), (std::set<std::string>{"synth.json"}));
    EXPECT_EQ(read_file(dir / "synth.json" / "inside"), "x");
}

SynthSpec spec()
{
    SynthSpec s;
    s.engine = "voicevox";
    s.speaker_name = "ずんだもん";
    s.style = "ノーマル";
    s.params = {{"speedScale", 1.0}, {"memo", std::string("a\"b")}};
    return s;
}

TEST(SynthRecord, TheParamsHashIsTheDigestOfTheSettingsText)
{
    EXPECT_EQ(compute_params_hash(spec()),
              sha256_hex("{\n  \"language\": \"ja\",\n  \"params\": {\n    \"memo\": \"a\\\"b\",\n    \"speedScale\": 1.0\n"
                         "  },\n  \"speaker_name\": \"ずんだもん\",\n  \"style\": \"ノーマル\"\n}"));
    SynthSpec other_engine = spec();
    other_engine.engine = "aivis";
    other_engine.style_override = true;
    EXPECT_EQ(compute_params_hash(other_engine), compute_params_hash(spec()));
    for (auto change : {+[](SynthSpec& s) { s.params["pitchScale"] = 0.0; }, +[](SynthSpec& s) { s.style = "あまあま"; },
                        +[](SynthSpec& s) { s.language = "en"; }, +[](SynthSpec& s) { s.speaker_name = "四国めたん"; },
                        +[](SynthSpec& s) { s.params["speedScale"] = 1.1; },
                        +[](SynthSpec& s) { s.params["speedScale"] = std::string("1.0"); }}) {
        SynthSpec changed = spec();
        change(changed);
        EXPECT_NE(compute_params_hash(changed), compute_params_hash(spec()));
    }
}

} // namespace
} // namespace qrn
