/*
 * Reads back timeline/timeline.json from the script's folder and holds it against the files on
 * disk. read_timeline reads the file with a size cap, treats invalid UTF-8 as a read error, and
 * turns a missing file into a hint to run build. load_fresh_timeline then hashes the script, and a
 * mismatch only adds a warning. When asked, check_mix also compares full_dialogue.wav's SHA-256
 * with the timeline and checks the length range. Any failure returns just the error.
 */
#include "qrn-timeline/fresh_timeline.hpp"

#include <fmt/format.h>

#include "platform/io_result.hpp"
#include "platform/read_file.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"

namespace qrn {
namespace {

// Far above the timeline of any script a day long; a larger file is refused
// rather than read whole.
constexpr std::uint64_t MAX_TIMELINE_BYTES = 1ULL << 30;

Result<Timeline> read_timeline(const std::filesystem::path& path)
{
    const std::string shown = path_to_utf8(path);
    auto text = read_file(path, MAX_TIMELINE_BYTES);
    // Invalid UTF-8 is recast as an I/O error, so it takes the same path and message as a failed
    // read.
    if (text && !is_valid_utf8(*text))
        text = std::unexpected(platform::make_error_code(platform::PlatformErrc::not_utf8));
    if (!text) {
        Error error = Error::from_io(text.error());
        // Only a missing file gets the hint to run build. Every other error keeps its cause, with
        // the path added as context.
        if (error.kind() == ErrorKind::NotFound)
            return fail(ErrorKind::NotFound, fmt::format("{} がありません。先に build を実行してください", shown));
        return fail(std::move(error).context(shown + " を読めません"));
    }
    return Timeline::from_json(*text);
}

// The mix must be the one the timeline was built with, and its length sane.
Result<void> check_mix(const std::filesystem::path& folder, const Timeline& timeline)
{
    const std::filesystem::path mix = folder / MIX_FILE_NAME;
    const auto digest = sha256_file(mix);
    if (!digest) return fail(Error::from_io(digest.error()).context(path_to_utf8(mix) + " を読めません"));
    if (*digest != timeline.audio_sha256)
        return fail(ErrorKind::Invalid, "full_dialogue.wav が timeline.json と別の build のものです。build をやり直してください");
    // A length of 0 is refused here; above, a length equal to MAX_TIMELINE_MS still passes because
    // the test is strictly greater.
    if (timeline.duration_ms == 0) return fail(ErrorKind::Invalid, "台本の長さが 0 です(台詞も #pause もありません)");
    if (timeline.duration_ms > MAX_TIMELINE_MS) return fail(ErrorKind::Invalid, "台本の長さが 24 時間を超えています");
    return {};
}

} // namespace

Result<FreshTimeline> load_fresh_timeline(const std::filesystem::path& script, bool check_audio)
{
    const std::filesystem::path folder = script_folder(script);
    auto timeline = read_timeline(folder / TIMELINE_DIR / TIMELINE_FILE_NAME);
    if (!timeline) return fail(std::move(timeline.error()));
    FreshTimeline fresh{std::move(*timeline), {}};

    const auto digest = sha256_file(script);
    if (!digest) return fail(Error::from_io(digest.error()).context(path_to_utf8(script)).context("台本を読めません"));
    // A changed script is not fatal: the loaded timeline is still returned, carrying this warning.
    if (*digest != fresh.timeline.script_sha256)
        fresh.warnings.emplace_back("台本が build の後に変更されています。build をやり直してください");

    // The mix is looked at only after the script has hashed, so an unreadable script fails before
    // the WAV is read.
    if (check_audio) {
        if (auto mix = check_mix(folder, fresh.timeline); !mix) return fail(std::move(mix.error()));
    }
    return fresh;
}

} // namespace qrn
