#pragma once
// The voice folder: one take per dialogue line, named by the line's ID in its
// file form (S01_L001.wav). One listing of the folder sorts its files into
// the script's lines; files that claim no line are skipped, with a warning
// where the user should know. Nothing here opens a take.

#include "qrn-base/error.hpp"
#include "qrn-script/ids.hpp"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace qrn {

struct VoiceScan {
    // For each line of the script with at least one file: the full paths, in
    // file-name byte order. Several files for one line are the caller's to
    // report.
    std::map<LineId, std::vector<std::filesystem::path>> files;
    std::vector<std::string> warnings; // in file-name order
};

// Lists `folder` (not its sub-folders) against the script's line IDs.
// Accepted: regular files (links followed) named {line ID in file form}.wav,
// or .flac when `allow_flac`, the extension in any ASCII case.
Result<VoiceScan> scan_voice_folder(const std::filesystem::path& folder, std::span<const LineId> line_ids,
                                    bool allow_flac);

} // namespace qrn
