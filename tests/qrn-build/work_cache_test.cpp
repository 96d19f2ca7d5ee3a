#include "qrn-build/work_cache.hpp"

#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-build/cache_wav.hpp"

#include "../support/special_entries.hpp"
#include "../support/system_errors.hpp"
#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::entry_names;
using testing::read_file;
using testing::write_file;

const std::string KEY_A = sha256_hex("a");
const std::string KEY_B = sha256_hex("b");
const std::vector<float> SAMPLES{0.1f, -0.2f, 0.3f};

NormMeta sample_norm()
{
    return NormMeta{-30.0, 12.7, 12.7, false, 480, 960, 0, 1440, {"注意"}};
}

WorkCache open_cache(const fs::path& work, bool no_cache = false)
{
    auto cache = WorkCache::open(work, no_cache);
    EXPECT_TRUE(cache) << cache.error().to_string();
    return std::move(*cache);
}

// A work folder whose cache holds one resampled take and one finished line.
fs::path filled_work(const TempDir& dir)
{
    const fs::path work = dir / "work";
    WorkCache cache = open_cache(work);
    EXPECT_TRUE(cache.store("resampled/S01_L001.wav", KEY_A, SAMPLES, std::nullopt));
    EXPECT_TRUE(cache.store("lines/S01-L001.wav", KEY_B, SAMPLES, sample_norm()));
    EXPECT_TRUE(cache.save());
    return work;
}

TEST(WorkCache, FirstOpenMakesTheFoldersWithoutNotice)
{
    TempDir dir;
    WorkCache cache = open_cache(dir / "work");
    EXPECT_EQ(entry_names(dir / "work"), (std::set<std::string>{"lines", "lines_prefade", "resampled"}));
    EXPECT_FALSE(cache.take_notice());
    EXPECT_TRUE(cache.file().entries.empty());
    EXPECT_FALSE(fs::exists(dir / "work" / "cache.json"));
}

TEST(WorkCache, StoredFilesAreFoundAgainByTheNextRun)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    const std::string wav = read_file(work / "lines" / "S01-L001.wav");

    WorkCache cache = open_cache(work);
    EXPECT_FALSE(cache.take_notice());
    const auto line = cache.lookup("lines/S01-L001.wav", KEY_B);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, (CacheEntry{KEY_B, wav.size(), sha256_hex(wav), sample_norm()}));
    EXPECT_EQ(cache.used(), std::set<std::string>{"lines/S01-L001.wav"});
    const auto samples = cache.read_samples("lines/S01-L001.wav");
    ASSERT_TRUE(samples) << samples.error().to_string();
    EXPECT_EQ(*samples, SAMPLES);

    EXPECT_FALSE(cache.lookup("lines/S01-L001.wav", KEY_A)) << "another key";
    EXPECT_FALSE(cache.lookup("lines/S01-L002.wav", KEY_B)) << "no entry";
}

TEST(WorkCache, NoCacheMissesEverythingButStillStores)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    WorkCache cache = open_cache(work, true);
    EXPECT_FALSE(cache.lookup("lines/S01-L001.wav", KEY_B));
    ASSERT_TRUE(cache.store("lines/S01-L002.wav", KEY_A, SAMPLES, sample_norm()));
    ASSERT_TRUE(std::move(cache).prune());
    EXPECT_EQ(entry_names(work / "lines"), std::set<std::string>{"S01-L002.wav"});
    EXPECT_TRUE(entry_names(work / "resampled").empty());
    EXPECT_TRUE(open_cache(work).lookup("lines/S01-L002.wav", KEY_A));
}

// The reading of cache.json, one row per way a record can be damaged.
TEST(WorkCache, ReadingCacheJson)
{
    struct Case {
        const char* name;
        // The text written over the good cache.json ("" keeps it), or a
        // change made to it.
        std::string (*edit)(const std::string& good);
        bool notice;
        bool hit; // the resampled file is still found
    };
    const Case cases[] = {
        {"untouched", [](const std::string& good) { return good; }, false, true},
        {"truncated", [](const std::string& good) { return good.substr(0, good.size() / 2); }, true, false},
        {"version 2",
         [](const std::string& good) {
             std::string t = good;
             t.replace(t.find("\"version\": 1"), 12, "\"version\": 2");
             return t;
         },
         true, false},
        {"member twice in CacheFile",
         [](const std::string& good) { return good.substr(0, good.size() - 1) + ", \"version\": 1}"; }, true, false},
        {"member twice in CacheEntry",
         [](const std::string& good) {
             std::string t = good;
             t.insert(t.find("\"norm\": null"), "\"bytes\": 0, ");
             return t;
         },
         true, false},
        {"member twice in NormMeta",
         [](const std::string& good) {
             std::string t = good;
             t.insert(t.find("\"warnings\""), "\"src_end\": 1440, ");
             return t;
         },
         true, false},
        {"path twice in entries, the good one last",
         [](const std::string& good) {
             std::string t = good;
             t.insert(t.find("\"resampled/"), "\"resampled/S01_L001.wav\": {\"key\": \"x\", \"bytes\": 1, \"sha256\": \"y\"}, ");
             return t;
         },
         false, true},
        {"extra members everywhere",
         [](const std::string& good) {
             std::string t = good;
             t.insert(t.find("\"warnings\""), "\"peak\": [1, 2], ");
             t.insert(t.find("\"norm\": null"), "\"made\": {\"by\": null}, ");
             t.insert(1, "\"tool\": \"other\", ");
             return t;
         },
         false, true},
        {"not UTF-8", [](const std::string& good) { return good + "\xFF"; }, false, false},
        {"byte-order mark", [](const std::string& good) { return "\xEF\xBB\xBF" + good; }, true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path work = filled_work(dir);
        write_file(work / "cache.json", c.edit(read_file(work / "cache.json")));
        WorkCache cache = open_cache(work);
        const auto notice = cache.take_notice();
        EXPECT_EQ(notice.has_value(), c.notice) << c.name;
        if (notice) {
            EXPECT_EQ(*notice, "cache.json が壊れているため破棄し、中間ファイルを作り直します");
        }
        EXPECT_FALSE(cache.take_notice()) << c.name << ": the notice is handed out once";
        EXPECT_EQ(cache.lookup("resampled/S01_L001.wav", KEY_A).has_value(), c.hit) << c.name;
        if (!c.hit) {
            EXPECT_TRUE(cache.file().entries.empty()) << c.name;
        }
    }
}

TEST(WorkCache, ExtraMembersReadAsAbsent)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    std::string text = read_file(work / "cache.json");
    text.insert(text.find("\"warnings\""), "\"peak\": -3.5, ");
    write_file(work / "cache.json", text);
    WorkCache cache = open_cache(work);
    const auto line = cache.lookup("lines/S01-L001.wav", KEY_B);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->norm, sample_norm());
}

TEST(WorkCache, AFileChangedByHandIsNotUsed)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    const fs::path line = work / "lines" / "S01-L001.wav";
    std::string bytes = read_file(line);

    std::string same_size = bytes;
    same_size.back() ^= 0x01;
    write_file(line, same_size);
    EXPECT_FALSE(open_cache(work).lookup("lines/S01-L001.wav", KEY_B)) << "edited";
    write_file(line, bytes + "more");
    EXPECT_FALSE(open_cache(work).lookup("lines/S01-L001.wav", KEY_B)) << "longer";
    write_file(line, bytes.substr(0, 44));
    EXPECT_FALSE(open_cache(work).lookup("lines/S01-L001.wav", KEY_B)) << "shorter";
    fs::remove(line);
    EXPECT_FALSE(open_cache(work).lookup("lines/S01-L001.wav", KEY_B)) << "gone";
    write_file(line, bytes);
    EXPECT_TRUE(open_cache(work).lookup("lines/S01-L001.wav", KEY_B)) << "restored";
}

TEST(WorkCache, RelativePathRule)
{
    const char* refused[] = {"lines/..", "lines/.", "lines/", "lines/a:b.wav", "other/x.wav", "lines", "lines/sub/x.wav",
                             "lines/a\\b.wav", "/lines/x.wav", "../lines/x.wav", "Lines/x.wav", ""};
    for (const char* rel : refused) {
        const auto checked = check_cache_rel_path(rel);
        ASSERT_FALSE(checked) << rel;
        EXPECT_EQ(checked.error().to_string(),
                  std::string("work/ の `<サブフォルダ>/<ファイル名>` 形式ではない相対パスは使えません: ") + rel);
    }
    EXPECT_FALSE(check_cache_rel_path(std::string("lines/a\0b.wav", 13)));
    for (const char* rel : {"lines/S01-L001.wav", "resampled/S01_L001.wav", "lines_prefade/S01-L001.wav", "lines/..wav"})
        EXPECT_TRUE(check_cache_rel_path(rel)) << rel;
}

// Nothing outside work/ is ever read or written, whatever cache.json says.
TEST(WorkCache, PathsOutsideWorkAreRefused)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    ASSERT_TRUE(write_wav_mono48k(dir / "outside.wav", SAMPLES));
    const std::string outside = read_file(dir / "outside.wav");
    std::string text = read_file(work / "cache.json");
    const std::string forged = "\"lines/../../outside.wav\": {\"key\": \"" + KEY_A + "\", \"bytes\": " +
                               std::to_string(outside.size()) + ", \"sha256\": \"" + sha256_hex(outside) + "\"}, ";
    text.insert(text.find("\"lines/S01"), forged);
    write_file(work / "cache.json", text);

    WorkCache cache = open_cache(work);
    EXPECT_EQ(cache.file().entries.size(), 3u);
    EXPECT_FALSE(cache.lookup("lines/../../outside.wav", KEY_A));
    EXPECT_FALSE(cache.read_samples("lines/../../outside.wav"));
    EXPECT_FALSE(cache.store("lines/../../outside.wav", KEY_A, SAMPLES, std::nullopt));
    ASSERT_TRUE(cache.lookup("lines/S01-L001.wav", KEY_B));
    ASSERT_TRUE(std::move(cache).prune());
    EXPECT_EQ(read_file(dir / "outside.wav"), outside);
    EXPECT_EQ(open_cache(work).file().entries.size(), 1u) << "the forged entry is dropped by the prune";
}

TEST(WorkCache, CachedFilesReachedThroughALinkAreRefused)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    const fs::path line = work / "lines" / "S01-L001.wav";
    fs::rename(line, dir / "real.wav");
    QRN_MAKE_LINK_OR_SKIP(dir / "real.wav", line, false);

    WorkCache cache = open_cache(work);
    EXPECT_FALSE(cache.lookup("lines/S01-L001.wav", KEY_B));
    EXPECT_FALSE(cache.read_samples("lines/S01-L001.wav"));
    const auto stored = cache.store("lines/S01-L001.wav", KEY_B, SAMPLES, sample_norm());
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().to_string().find("lines/S01-L001.wav"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(line)) << "the link is neither followed nor replaced";
}

// A link in the place of cache.json is not read; the first save puts the
// cache's own file in its place, leaving what it pointed to as it was, so
// the cache works again from that build on.
TEST(WorkCache, ACacheJsonLinkIsNotReadAndTheSaveReplacesIt)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    fs::rename(work / "cache.json", dir / "record.json");
    const std::string record = read_file(dir / "record.json");
    QRN_MAKE_LINK_OR_SKIP(dir / "record.json", work / "cache.json", false);

    WorkCache cache = open_cache(work);
    EXPECT_FALSE(cache.take_notice());
    EXPECT_TRUE(cache.file().entries.empty());
    ASSERT_TRUE(cache.store("lines/S01-L002.wav", KEY_A, SAMPLES, std::nullopt));
    ASSERT_TRUE(cache.save());
    EXPECT_FALSE(fs::is_symlink(work / "cache.json"));
    EXPECT_EQ(read_file(dir / "record.json"), record);
    EXPECT_TRUE(open_cache(work).lookup("lines/S01-L002.wav", KEY_A));
}

// Nothing can be renamed over a folder, so every save would fail: the open
// refuses it at once, and once it is gone the cache opens as new.
TEST(WorkCache, ACacheJsonFolderRefusesTheOpenUntilItIsGone)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    fs::remove(work / "cache.json");
    fs::create_directories(work / "cache.json" / "inside");
    const auto refused = WorkCache::open(work, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              (work / "cache.json").string() + ": " + testing::folder_as_file_text());
    EXPECT_TRUE(fs::is_directory(work / "cache.json" / "inside"));

    fs::remove_all(work / "cache.json");
    WorkCache cache = open_cache(work);
    EXPECT_FALSE(cache.take_notice());
    ASSERT_TRUE(cache.store("lines/S01-L002.wav", KEY_A, SAMPLES, std::nullopt));
    ASSERT_TRUE(std::move(cache).prune());
    EXPECT_TRUE(open_cache(work).lookup("lines/S01-L002.wav", KEY_A));
}

TEST(WorkCache, LinkedFoldersRefuseTheOpen)
{
    for (const char* folder : {"", "resampled", "lines", "lines_prefade"}) {
        TempDir dir;
        fs::create_directories(dir / "elsewhere");
        fs::path link = dir / "work";
        if (*folder != '\0') {
            fs::create_directories(dir / "work");
            link /= folder;
        }
        QRN_MAKE_LINK_OR_SKIP(dir / "elsewhere", link, true);
        const auto cache = WorkCache::open(dir / "work", false);
        ASSERT_FALSE(cache) << folder;
        EXPECT_EQ(cache.error().to_string(), link.string() + " はリンクです。実際のフォルダにしてください");
    }
}

TEST(WorkCache, ReleasedAndUnusedFilesArePrunedFoldersAndLinksStay)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    write_file(work / "lines" / "S01-L001.wav.tmp", "stray");
    write_file(work / "lines" / ".S01-L002.wav.0123456789abcdef.tmp", "interrupted");
    write_file(work / "lines_prefade" / "notes.txt", "x");
    fs::create_directory(work / "lines" / "keep");
    write_file(dir / "target", "x");
    QRN_MAKE_LINK_OR_SKIP(dir / "target", work / "resampled" / "link.wav", false);

    WorkCache cache = open_cache(work);
    ASSERT_TRUE(cache.lookup("resampled/S01_L001.wav", KEY_A));
    ASSERT_TRUE(cache.lookup("lines/S01-L001.wav", KEY_B));
    cache.release("resampled/S01_L001.wav");
    cache.release("lines/never-used.wav");
    ASSERT_TRUE(std::move(cache).prune());

    EXPECT_EQ(entry_names(work / "lines"), (std::set<std::string>{"S01-L001.wav", "keep"}));
    EXPECT_EQ(entry_names(work / "resampled"), std::set<std::string>{"link.wav"});
    EXPECT_TRUE(entry_names(work / "lines_prefade").empty());
    WorkCache after = open_cache(work);
    EXPECT_EQ(after.file().entries.size(), 1u);
    EXPECT_TRUE(after.lookup("lines/S01-L001.wav", KEY_B));
}

TEST(WorkCache, PruneWithoutAnyUseEmptiesTheCache)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    fs::remove_all(work / "lines_prefade");
    ASSERT_TRUE(open_cache(work).prune()) << "a missing folder is skipped";
    EXPECT_TRUE(entry_names(work / "lines").empty());
    EXPECT_EQ(read_file(work / "cache.json"), "{\n  \"version\": 1,\n  \"entries\": {}\n}");
}

TEST(WorkCache, StoreReplacesTheEntryAndTheSaveWritesThemAll)
{
    TempDir dir;
    const fs::path work = dir / "work";
    WorkCache cache = open_cache(work);
    ASSERT_TRUE(cache.store("lines/S01-L001.wav", KEY_A, SAMPLES, std::nullopt));
    EXPECT_FALSE(fs::exists(work / "cache.json")) << "a store alone does not save";
    ASSERT_TRUE(cache.save());
    const std::string first = read_file(work / "cache.json");
    ASSERT_TRUE(cache.store("lines/S01-L001.wav", KEY_B, std::vector<float>{1.0f}, sample_norm()));
    ASSERT_TRUE(cache.save());
    const std::string second = read_file(work / "cache.json");
    EXPECT_NE(first, second);
    EXPECT_EQ(cache.file().entries.size(), 1u);
    EXPECT_EQ(cache.file().entries.at("lines/S01-L001.wav").bytes, 48u);
    EXPECT_EQ(entry_names(work), (std::set<std::string>{"cache.json", "lines", "lines_prefade", "resampled"}))
        << "no temporary is left beside cache.json";

    const auto bad = cache.store("elsewhere/x.wav", KEY_A, SAMPLES, std::nullopt);
    ASSERT_FALSE(bad);
    ASSERT_TRUE(cache.save());
    EXPECT_EQ(read_file(work / "cache.json"), second);
}

// Saved when due, cache.json is written again only once the files stored
// since its last save are at least as large as it: however many lines a
// build stores, its rewrites cost no more than the files themselves. Every
// saved record names only files that lie whole in place.
TEST(WorkCache, SavesWhenDueCostNoMoreThanTheStoredFiles)
{
    TempDir dir;
    const fs::path work = dir / "work";
    WorkCache cache = open_cache(work);
    const std::vector<float> line(2400, 0.25f); // 50 ms: its file is far larger than its entry
    constexpr int STORES = 120;
    std::uint64_t stored = 0;
    std::uint64_t rewritten = 0;
    int saves = 0;
    std::string last;
    for (int i = 1; i <= STORES; ++i) {
        const std::string rel = fmt::format("lines/S01-L{:03}.wav", i);
        ASSERT_TRUE(cache.store(rel, KEY_A, line, sample_norm()));
        stored += fs::file_size(work / rel);
        ASSERT_TRUE(cache.save_if_due());
        ASSERT_TRUE(fs::exists(work / "cache.json")) << "the first store is saved at once";
        std::string now = read_file(work / "cache.json");
        if (now == last) continue;
        ++saves;
        rewritten += now.size();
        last = std::move(now);
        WorkCache reread = open_cache(work);
        for (const auto& [path, entry] : reread.file().entries) ASSERT_TRUE(reread.lookup(path, KEY_A)) << path;
    }
    EXPECT_LT(saves, STORES);
    EXPECT_LE(rewritten, stored + last.size());
    ASSERT_TRUE(cache.save());
    EXPECT_EQ(open_cache(work).file().entries.size(), static_cast<std::size_t>(STORES));
}

TEST(WorkCache, OpenRemovesTheTemporariesOfAnInterruptedSave)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    write_file(work / ".cache.json.0123456789abcdef.tmp", "{");
    write_file(work / ".cache.json.notatemporary.tmp", "{");
    write_file(work / "notes.txt", "mine");
    open_cache(work);
    EXPECT_EQ(entry_names(work), (std::set<std::string>{".cache.json.notatemporary.tmp", "cache.json", "lines",
                                                        "lines_prefade", "notes.txt", "resampled"}));
}

TEST(WorkCache, ReadSamplesReportsTheFile)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    write_file(work / "lines" / "S01-L001.wav", "RIFF");
    const auto samples = open_cache(work).read_samples("lines/S01-L001.wav");
    ASSERT_FALSE(samples);
    EXPECT_NE(samples.error().to_string().find(path_to_utf8(work / "lines" / "S01-L001.wav")), std::string::npos);
    EXPECT_FALSE(open_cache(work).read_samples("lines/S09-L009.wav"));
}

TEST(WorkCache, AFailedSaveIsReportedAndLeavesNoTemporary)
{
    TempDir dir;
    const fs::path work = filled_work(dir);
    WorkCache cache = open_cache(work);
    fs::remove(work / "cache.json");
    fs::create_directory(work / "cache.json"); // nothing can be renamed over a folder
    ASSERT_TRUE(cache.store("lines/S01-L002.wav", KEY_A, SAMPLES, sample_norm()));
    const auto saved = cache.save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().to_string().find("cache.json"), std::string::npos);
    EXPECT_EQ(entry_names(work), (std::set<std::string>{"cache.json", "lines", "lines_prefade", "resampled"}));
    EXPECT_TRUE(fs::is_directory(work / "cache.json"));
}

} // namespace
} // namespace qrn
