#pragma once
// synth.json in the voice folder: for every line the tool synthesised, the
// engine, the text sent, the digest of the voice settings and the digest of
// the file it left. The next build compares each synthesised line with its
// entry to tell whether the file on disk is still the tool's own, current
// output. Plain data, read once per build and saved once at the end of the
// synthesis.

#include "qrn-base/error.hpp"
#include "qrn-script/cast_def.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace qrn {

inline constexpr std::string_view SYNTH_RECORD_NAME = "synth.json";

struct SynthEntry {
    std::string engine;
    std::string text;        // as sent: the reading when the line has one
    std::string params_hash; // compute_params_hash of the line's spec
    std::string file_sha256; // of the voice file as the run left it

    friend bool operator==(const SynthEntry&, const SynthEntry&) = default;
};

struct SynthRecord {
    std::uint32_t version = 1; // any value is kept as read
    // Line ID in script form (S01-L001) to its entry, in byte order; keys are
    // taken as they stand.
    std::map<std::string, SynthEntry> entries;

    friend bool operator==(const SynthRecord&, const SynthRecord&) = default;
};

// The record in the text, or the reader's description of what was wrong
// ("... at line L column C"). Other members are skipped; a member given
// twice, at any level, is refused.
std::expected<SynthRecord, std::string> read_synth_record(std::string_view text);

// The text of the record: pretty-printed, `version` then `entries`.
std::string synth_record_json(const SynthRecord& record);

// The folder's synth.json; an empty record of version 1 when there is none.
// Errors: "{} を読めません" (also for text that is not UTF-8) and
// "{} の形式が正しくありません", each naming the file.
Result<SynthRecord> load_synth_record(const std::filesystem::path& voice_folder);

// Replaces the folder's synth.json whole; the old one stands until the new
// one is complete. A link there is replaced itself, never followed.
Result<void> save_synth_record(const SynthRecord& record, const std::filesystem::path& voice_folder);

// SHA-256 (lower-case hex) of the pretty JSON object {language, params,
// speaker_name, style}: neither the engine nor whether the line chose its
// own style takes part.
std::string compute_params_hash(const SynthSpec& spec);

} // namespace qrn
