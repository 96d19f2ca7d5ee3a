/*
 * Chooses backup names for the files synthesis replaces, moves those files aside, and moves them
 * back on failure. backup_path picks a name that is free both on disk and within the plan's taken
 * set. move_one and move_aside then carry out each move without replacing anything. restore_moved
 * reverses a list of finished moves and adds one context per file to the error it is given.
 */
#include "qrn-build/backup_moves.hpp"

#include "platform/fs.hpp"
#include "platform/read_file.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

#include <cstdint>
#include <fmt/format.h>

namespace qrn {

namespace fs = std::filesystem;

fs::path backup_path(const fs::path& voice_folder, const fs::path& source, std::string_view stamp, TakenNames& taken)
{
    // The name is read lossily as UTF-8. A name without a dot is kept whole as the stem and gets
    // "wav", so "take" becomes "take.{stamp}.wav".
    const std::string name = to_utf8_lossy(final_name(source).value_or(""));
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "wav" : name.substr(dot + 1);
    const fs::path folder = voice_folder / "backup";
    for (std::uint64_t n = 0;; ++n) {
        const std::string candidate = n == 0 ? fmt::format("{}.{}.{}", stem, stamp, extension)
                                             : fmt::format("{}.{}.{}.{}", stem, stamp, n, extension);
        const fs::path path = folder / path_from_utf8(candidate);
        if (platform::entry_exists(path)) continue;
        // Names are compared lower-cased, so two sources in one plan cannot get names that differ
        // only in case. A name that is on disk or already taken moves on to the next number, with
        // no upper bound.
        if (taken.insert(to_lower_full(candidate)).second) return path;
    }
}

Result<void> move_one(const BackupMove& move)
{
    // A path with no parent skips the folder step and goes straight to the move.
    if (const auto folder = parent_of(move.to)) {
        const std::string context = fmt::format("退避先を作れません: {}", path_to_utf8(*folder));
        // A linked backup folder would carry the voice files out of the project.
        if (platform::is_link(*folder))
            return fail(Error(fmt::format("{} はリンクです。実際のフォルダにしてください", path_to_utf8(*folder))).context(context));
        if (auto made = platform::create_folders(*folder); !made) return fail(Error::from_io(made.error()).context(context));
    }
    if (auto moved = platform::rename_no_replace(move.from, move.to); !moved)
        return fail(Error::from_io(moved.error())
                        .context(fmt::format("{} を {} へ退避できません", path_to_utf8(move.from), path_to_utf8(move.to))));
    return {};
}

void move_aside(std::span<const BackupMove> moves, Reporter& log)
{
    for (const BackupMove& move : moves)
        if (auto moved = move_one(move); !moved) log.warn(moved.error().to_string());
}

Error restore_moved(std::span<const std::pair<fs::path, fs::path>> moved, Error error)
{
    for (const auto& [source, backup] : moved) {
        // Each restore replaces whatever now stands at the source. Success and failure both add a
        // context, so the error records every file's outcome.
        if (auto back = platform::rename_replacing(backup, source); back)
            error.context(fmt::format("退避していた {} を元の場所に戻しました",
                                      to_utf8_lossy(final_name(source).value_or(""))));
        else
            error.context(fmt::format("退避した {} を元の場所に戻せません({})。手で戻してください", path_to_utf8(backup),
                                      os_error_text(back.error())));
    }
    return error;
}

} // namespace qrn
