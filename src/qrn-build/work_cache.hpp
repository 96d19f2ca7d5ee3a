#pragma once
// The work cache of `build` in the folder `work` beside the script: takes
// converted to 48 kHz (`resampled`), finished lines (`lines`) and, when asked
// for, lines before their edge fades (`lines_prefade`). A file is reused only
// while its key, size and digest all match its entry in cache.json, so a file
// edited or replaced by hand is made again. An entry is recorded only once
// its file is in place, and cache.json is rewritten from the entries after a
// batch of stores (see save_if_due), so the record on disk names only files
// that were stored whole; a successful run ends with a prune that deletes
// every file it did not use.
//
// Lookups, reads, stores, releases and saves may come from several threads
// at once as long as each path is used by one of them; the record is changed
// under one lock. Open and prune are for one thread alone.

#include "qrn-base/error.hpp"
#include "qrn-build/cache_file.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrn {

// The three cache folders, in the order they are created and pruned.
inline constexpr std::string_view CACHE_FOLDERS[] = {"resampled", "lines", "lines_prefade"};

// The notice logged when cache.json was there but had to be discarded.
inline constexpr std::string_view CACHE_DISCARDED_NOTICE =
    "cache.json が壊れているため破棄し、中間ファイルを作り直します";

// A relative path "<folder>/<file name>" with one of the three folders and a
// plain file name (not empty, not "." or "..", no "/", ":" or "\"): the only
// paths the cache ever touches.
Result<void> check_cache_rel_path(std::string_view rel);

class WorkCache {
public:
    // Refuses a `work` or cache folder that is a link and a cache.json that
    // is a folder, creates the folders, and reads cache.json: a missing,
    // unreadable or non-UTF-8 file (a link included) gives an empty cache
    // silently; one that does not read as a version-1 record gives an empty
    // cache and the notice.
    static Result<WorkCache> open(const std::filesystem::path& work_dir, bool no_cache);

    // The notice for the run log, once.
    std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }

    // The entry when `key` matches and the file still has the recorded size
    // and digest; the path then counts as used. Every problem is a miss, and
    // with --no-cache everything is.
    std::optional<CacheEntry> lookup(std::string_view rel, std::string_view key);
    // Every sample of a cached file.
    Result<std::vector<float>> read_samples(std::string_view rel) const;
    // Writes the file, records it (replacing an earlier entry) and marks it
    // used; cache.json is saved later. Done with --no-cache too.
    Result<void> store(std::string_view rel, std::string_view key, std::span<const float> samples,
                       std::optional<NormMeta> norm);
    // Takes a path out of the used set, so that the prune deletes it.
    void release(std::string_view rel);
    // Rewrites cache.json from the entries; a link in its place is replaced.
    Result<void> save();
    // Saves once the files stored since the last save add up to at least the
    // size of the record then written: the rewrites of a growing record then
    // cost no more than the files themselves, however many lines there are.
    Result<void> save_if_due();
    // Deletes the unused files of the three folders (leaving folders and
    // links), drops their entries and saves cache.json. Stops at the first
    // failure.
    Result<void> prune() &&;

    const std::filesystem::path& work_dir() const { return work_dir_; }
    const CacheFile& file() const { return file_; }
    const std::set<std::string>& used() const { return used_; }
    bool no_cache() const { return no_cache_; }

private:
    WorkCache(std::filesystem::path work_dir, bool no_cache)
        : work_dir_(std::move(work_dir)), no_cache_(no_cache), lock_(std::make_unique<std::mutex>()),
          save_lock_(std::make_unique<std::mutex>())
    {
    }

    std::filesystem::path work_dir_;
    std::set<std::string> used_;
    CacheFile file_;
    CacheEntryTexts entry_texts_; // the text of every entry of file_, kept for the rewrites
    bool no_cache_ = false;
    std::optional<std::string> notice_;
    std::uint64_t stored_since_save_ = 0; // bytes of the files stored since the text was last taken
    std::unique_ptr<std::mutex> lock_;    // over used_, file_, entry_texts_ and stored_since_save_
    std::uint64_t saved_bytes_ = 0;       // the size of cache.json as last written
    std::unique_ptr<std::mutex> save_lock_; // over the writes of cache.json and saved_bytes_
};

} // namespace qrn
