#include "qrn-build/cache_file.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>
#include "../support/built_paths.hpp"

namespace qrn {
namespace {

std::string fixture(const std::string& name)
{
    return testing::read_file(std::filesystem::path(testing::built::fixtures) / "build" / name);
}

CacheFile sample_file()
{
    CacheFile file;
    file.entries["resampled/S01_L001.wav"] = {std::string(64, 'a'), 192044, std::string(64, 'b'), std::nullopt};
    file.entries["lines/S01-L001.wav"] = {
        std::string(64, 'c'), 76844, std::string(64, 'd'),
        NormMeta{-31.25, 13.95, 13.95, false, 4800, 43200, 3360, 46080, {}}};
    file.entries["lines/S01-L002.wav"] = {
        std::string(64, 'e'), 44, std::string(64, 'f'),
        NormMeta{-50.5, 33.2, 24.0, true, 0, 480, 0, 480, {"正規化のゲインが制限に掛かりました(必要 +33.2 dB、適用 +24.0 dB)"}}};
    return file;
}

TEST(CacheFile, WritesTheFixedLayoutInPathOrder)
{
    EXPECT_EQ(cache_file_json(sample_file()), fixture("cache.json"));
    EXPECT_EQ(cache_file_json(CacheFile{}), "{\n  \"version\": 1,\n  \"entries\": {}\n}");
}

// The text put together from the entries' own texts is the one the JSON
// writer gives for the whole record.
TEST(CacheFile, EntryTextsMakeTheWritersText)
{
    CacheFile file = sample_file();
    file.entries["lines/\"quoted\"\n.wav"] = {"k", 0, "s", NormMeta{0.5, -0.0, 1e21, true, 1, 2, 3, 4, {"a\nb", "c"}}};
    json::Writer out;
    out.begin_object();
    out.key("version");
    out.unsigned_integer(7);
    out.key("entries");
    out.begin_object();
    for (const auto& [path, entry] : file.entries) {
        out.key(path);
        entry.write(out);
    }
    out.end_object();
    out.end_object();
    file.version = 7;
    EXPECT_EQ(cache_file_json(file), out.take());
}

TEST(CacheFile, ReadsBackWhatItWrote)
{
    const auto read = read_cache_file(cache_file_json(sample_file()));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, sample_file());
}

// Texts that are no usable record: each names what refused it.
TEST(CacheFile, RefusesWhatIsNotARecord)
{
    const std::string entry = R"({"key": "k", "bytes": 1, "sha256": "s"})";
    const std::string norm_fields = R"("measured_lufs": -20, "requested_gain_db": 2.7, "norm_gain_db": 2.7,
        "norm_clamped": false, "measure_start": 0, "measure_end": 1, "src_start": 0, "src_end": 1, "warnings": [])";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"cut off", R"({"version": 1, "entries": {)", "EOF while parsing"},
        {"trailing text", R"({"version": 1, "entries": {}} x)", "trailing characters"},
        {"version twice", R"({"version": 1, "entries": {}, "version": 1})", "duplicate field `version`"},
        {"key twice", R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "key": "k", "bytes": 1, "sha256": "s"}}})",
         "duplicate field `key`"},
        {"norm field twice",
         R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "bytes": 1, "sha256": "s", "norm": {)" + norm_fields +
             R"(, "src_end": 2}}}})",
         "duplicate field `src_end`"},
        {"no version", R"({"entries": {}})", "missing field `version`"},
        {"no entries", R"({"version": 1})", "missing field `entries`"},
        {"no sha256", R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "bytes": 1}}})",
         "missing field `sha256`"},
        {"norm without warnings",
         R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "bytes": 1, "sha256": "s", "norm": {"measured_lufs": -20,
             "requested_gain_db": 2.7, "norm_gain_db": 2.7, "norm_clamped": false, "measure_start": 0,
             "measure_end": 1, "src_start": 0, "src_end": 1}}}})",
         "missing field `warnings`"},
        {"negative size", R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "bytes": -1, "sha256": "s"}}})",
         "invalid value"},
        {"fractional size", R"({"version": 1, "entries": {"lines/a.wav": {"key": "k", "bytes": 1.5, "sha256": "s"}}})",
         "invalid type"},
        {"version beyond 32 bits", R"({"version": 4294967296, "entries": {}})", "invalid value"},
        {"string version", R"({"version": "1", "entries": {}})", "invalid type"},
        {"entry not an object", R"({"version": 1, "entries": {"lines/a.wav": []}})", "invalid type"},
        {"root an array", "[1, {}]", "invalid type"},
    };
    for (const Case& c : cases) {
        const auto read = read_cache_file(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.error().find(c.message), std::string::npos) << c.name << ": " << read.error();
    }
    ASSERT_TRUE(read_cache_file(R"({"version": 1, "entries": {"lines/a.wav": )" + entry + "}}"));
}

TEST(CacheFile, SkipsOtherMembersAndKeepsTheLastOfARepeatedPath)
{
    const auto read = read_cache_file(R"({"comment": {"version": 7}, "version": 1, "entries": {
        "lines/a.wav": {"key": "old", "bytes": 1, "sha256": "s"},
        "lines/a.wav": {"key": "new", "bytes": 2, "sha256": "t", "norm": null, "extra": [1, 2]},
        "lines/b.wav": {"key": "k", "bytes": 3, "sha256": "u", "norm": {"measured_lufs": -20,
            "requested_gain_db": 2, "norm_gain_db": 2, "norm_clamped": false, "measure_start": 0,
            "measure_end": 1, "src_start": 0, "src_end": 1, "warnings": [], "later": true}}}, "version2": 2})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->version, 1u);
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(read->entries.at("lines/a.wav"), (CacheEntry{"new", 2, "t", std::nullopt}));
    ASSERT_TRUE(read->entries.at("lines/b.wav").norm);
    EXPECT_EQ(read->entries.at("lines/b.wav").norm->requested_gain_db, 2.0);
}

TEST(CacheFile, ReadsAnyVersionForTheCallerToJudge)
{
    const auto read = read_cache_file(R"({"version": 2, "entries": {}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, 2u);
}

} // namespace
} // namespace qrn
