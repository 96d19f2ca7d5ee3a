#include "qrn-build/work_cache.hpp"

#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-build/cache_wav.hpp"
#include "qrn-build/read_bounded.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace qrn {

namespace {

constexpr std::string_view CACHE_JSON = "cache.json";
// Far beyond any real record (a few hundred bytes per cached file).
constexpr std::uint64_t MAX_CACHE_JSON_BYTES = 256ull << 20;

Error io_error(const std::filesystem::path& path, const std::error_code& code)
{
    return Error::from_io(code).context(path_to_utf8(path));
}

bool is_cache_folder(std::string_view name)
{
    return std::ranges::find(CACHE_FOLDERS, name) != std::ranges::end(CACHE_FOLDERS);
}

Result<void> refuse_linked_folders(const std::filesystem::path& work_dir)
{
    std::vector<std::filesystem::path> folders{work_dir};
    for (const std::string_view name : CACHE_FOLDERS) folders.push_back(work_dir / name);
    for (const auto& folder : folders) {
        const auto kind = platform::entry_kind(folder);
        if (kind && *kind == platform::EntryKind::link)
            return fail(fmt::format("{} はリンクです。実際のフォルダにしてください", path_to_utf8(folder)));
    }
    return {};
}

// Leftovers of a run that stopped while replacing cache.json; failures do
// not matter.
void remove_stale_temporaries(const std::filesystem::path& work_dir)
{
    static constexpr std::array<std::string_view, 1> record{CACHE_JSON};
    if (const auto folder = platform::Folder::open(work_dir, false)) (void)platform::remove_stale_temporaries(*folder, record);
}

// The record of cache.json, or none with `discarded` set when the file was
// read as text but is no usable record.
std::optional<CacheFile> read_record(const std::filesystem::path& path, bool& discarded)
{
    discarded = false;
    const auto text = read_regular_file(path, MAX_CACHE_JSON_BYTES, false);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto file = read_cache_file(*text);
    if (!file || file->version != CACHE_VERSION) {
        discarded = true;
        return std::nullopt;
    }
    return std::move(*file);
}

} // namespace

Result<void> check_cache_rel_path(std::string_view rel)
{
    const std::size_t slash = rel.find('/');
    const bool ok = [&] {
        if (slash == std::string_view::npos || !is_cache_folder(rel.substr(0, slash))) return false;
        const std::string_view name = rel.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return false;
        return name.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos;
    }();
    if (ok) return {};
    return fail(fmt::format("work/ の `<サブフォルダ>/<ファイル名>` 形式ではない相対パスは使えません: {}", rel));
}

Result<WorkCache> WorkCache::open(const std::filesystem::path& work_dir, bool no_cache)
{
    if (auto refused = refuse_linked_folders(work_dir); !refused) return std::unexpected(std::move(refused.error()));
    // Nothing can be renamed over a folder: every save would fail.
    const std::filesystem::path record_path = work_dir / CACHE_JSON;
    if (const auto kind = platform::entry_kind(record_path); kind && *kind == platform::EntryKind::folder)
        return fail(io_error(record_path, platform::os_error_for(std::errc::is_a_directory)));
    for (const std::string_view name : CACHE_FOLDERS) {
        if (auto made = platform::create_folders(work_dir / name); !made) return fail(Error::from_io(made.error()));
    }
    remove_stale_temporaries(work_dir);

    WorkCache cache(work_dir, no_cache);
    bool discarded = false;
    if (auto record = read_record(record_path, discarded)) cache.file_.entries = std::move(record->entries);
    for (const auto& [path, entry] : cache.file_.entries) cache.entry_texts_.emplace(path, cache_entry_json(path, entry));
    if (discarded) cache.notice_ = std::string(CACHE_DISCARDED_NOTICE);
    return cache;
}

std::optional<CacheEntry> WorkCache::lookup(std::string_view rel, std::string_view key)
{
    if (no_cache_ || !check_cache_rel_path(rel)) return std::nullopt;
    std::optional<CacheEntry> entry;
    {
        const std::lock_guard guard(*lock_);
        const auto found = file_.entries.find(std::string(rel));
        if (found == file_.entries.end() || found->second.key != key) return std::nullopt;
        entry = found->second;
    }
    // A file larger than recorded is refused while reading.
    const auto bytes = read_regular_file(path_below(work_dir_, rel), entry->bytes, false);
    if (!bytes || bytes->size() != entry->bytes || sha256_hex(*bytes) != entry->sha256) return std::nullopt;
    const std::lock_guard guard(*lock_);
    used_.insert(std::string(rel));
    return entry;
}

Result<std::vector<float>> WorkCache::read_samples(std::string_view rel) const
{
    if (auto checked = check_cache_rel_path(rel); !checked) return std::unexpected(std::move(checked.error()));
    const std::filesystem::path path = path_below(work_dir_, rel);
    const auto bytes = read_regular_file(path, MAX_CACHE_WAV_BYTES, false);
    if (!bytes) return fail(io_error(path, bytes.error()));
    return with_context(decode_wav_mono48k(*bytes), path_to_utf8(path));
}

Result<void> WorkCache::store(std::string_view rel, std::string_view key, std::span<const float> samples,
                              std::optional<NormMeta> norm)
{
    if (auto checked = check_cache_rel_path(rel); !checked) return checked;
    const std::filesystem::path target = path_below(work_dir_, rel);
    if (auto made = platform::create_folders(target.parent_path()); !made)
        return fail(io_error(target.parent_path(), made.error()));
    if (auto written = write_wav_mono48k(target, samples); !written) return written;

    const auto bytes = read_regular_file(target, MAX_CACHE_WAV_BYTES, false);
    if (!bytes) return fail(io_error(target, bytes.error()));
    std::string path(rel);
    CacheEntry entry{std::string(key), bytes->size(), sha256_hex(*bytes), std::move(norm)};
    std::string text = cache_entry_json(path, entry);
    const std::lock_guard guard(*lock_);
    stored_since_save_ += bytes->size();
    entry_texts_.insert_or_assign(path, std::move(text));
    file_.entries.insert_or_assign(path, std::move(entry));
    used_.insert(std::move(path));
    return {};
}

void WorkCache::release(std::string_view rel)
{
    const std::lock_guard guard(*lock_);
    used_.erase(std::string(rel));
}

Result<void> WorkCache::save()
{
    // One save at a time; the stores go on while the text is written.
    const std::lock_guard saving(*save_lock_);
    std::string text;
    {
        const std::lock_guard guard(*lock_);
        text = cache_file_json(file_.version, entry_texts_);
        stored_since_save_ = 0;
    }
    const std::filesystem::path path = work_dir_ / CACHE_JSON;
    if (auto written = platform::write_atomic_over_link(path, text); !written) return fail(io_error(path, written.error()));
    saved_bytes_ = text.size();
    return {};
}

Result<void> WorkCache::save_if_due()
{
    {
        const std::lock_guard saving(*save_lock_);
        const std::lock_guard guard(*lock_);
        if (stored_since_save_ == 0 || stored_since_save_ < saved_bytes_) return {};
    }
    return save();
}

Result<void> WorkCache::prune() &&
{
    for (const std::string_view folder_name : CACHE_FOLDERS) {
        const std::filesystem::path folder = work_dir_ / folder_name;
        const auto listing = platform::list_folder(folder);
        if (!listing) {
            if (listing.error() == std::errc::no_such_file_or_directory) continue;
            return fail(io_error(folder, listing.error()));
        }
        if (listing->error) return fail(io_error(folder, *listing->error));
        for (const auto& name : listing->names) {
            const std::filesystem::path path = folder / name;
            const auto kind = platform::entry_kind(path);
            if (!kind) return fail(io_error(path, kind.error()));
            if (*kind == platform::EntryKind::folder || *kind == platform::EntryKind::link) continue;
            const std::string rel = std::string(folder_name) + "/" + path_to_utf8(name);
            if (used_.contains(rel)) continue;
            if (auto removed = platform::remove_file(path); !removed) return fail(io_error(path, removed.error()));
        }
    }
    const auto unused = [&](const auto& entry) { return !used_.contains(entry.first); };
    std::erase_if(file_.entries, unused);
    std::erase_if(entry_texts_, unused);
    return save();
}

} // namespace qrn
