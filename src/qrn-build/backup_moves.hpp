#pragma once
// Files that synthesis replaces are never deleted: they are moved into the
// voice folder's `backup` folder under their own name with the run's time
// stamp (S01_L001.20240131T235959.wav, then .1, .2 ... when that is taken),
// and moved back when the synthesis that needed the place fails. A move
// never replaces anything, so an earlier backup survives any race.

#include "qrn-base/error.hpp"
#include "qrn-base/reporter.hpp"

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qrn {

struct BackupMove {
    std::filesystem::path from;
    std::filesystem::path to;
    friend bool operator==(const BackupMove&, const BackupMove&) = default;
};

// The backup names chosen within one plan, lower-cased.
using TakenNames = std::set<std::string>;

// The free backup path for `source` in voice_folder/backup; its name joins
// `taken`. The folder is not created here.
std::filesystem::path backup_path(const std::filesystem::path& voice_folder, const std::filesystem::path& source,
                                  std::string_view stamp, TakenNames& taken);

// One move: the backup's folder made, then the file moved where nothing is.
// Errors: "退避先を作れません: {}", "{} を {} へ退避できません".
Result<void> move_one(const BackupMove& move);

// Every move in order; each failure is one warning and the rest go on.
void move_aside(std::span<const BackupMove> moves, Reporter& log);

// Moves each (source, backup) pair back, replacing what is at the source,
// and returns `error` with one context per file, the last file's outermost.
Error restore_moved(std::span<const std::pair<std::filesystem::path, std::filesystem::path>> moved, Error error);

} // namespace qrn
