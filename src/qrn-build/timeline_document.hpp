#pragma once
// timeline/timeline.json as the build fills it: every field of the document
// from the build's own results, the numbers checked to be finite, the
// loudness figures kept to hundredths, and the finished document validated
// before it is written.

#include "qrn-base/error.hpp"
#include "qrn-build/takes.hpp"
#include "qrn-script/script.hpp"
#include "qrn-timeline/placement.hpp"
#include "qrn-timeline/timeline.hpp"
#include "qrn-timeline/visual_timeline.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The loudness figures of one usable take.
struct LineAudioInfo {
    std::int64_t src_start = 0; // the kept span of the take, 48 kHz samples
    std::int64_t src_end = 0;
    double measured_lufs = 0.0;
    double requested_gain_db = 0.0;
    double norm_gain_db = 0.0;
    bool norm_clamped = false;
    friend bool operator==(const LineAudioInfo&, const LineAudioInfo&) = default;
};

using LineAudioInfos = std::map<LineId, LineAudioInfo>;

// Everything the build hands to the document; nothing here is changed.
struct TimelineInputs {
    std::string script;        // the script's file name
    std::string script_sha256;
    std::string audio_sha256;  // of the written full_dialogue.wav
    std::span<const CastEntry> cast; // as build_cast_entries gives them
    std::span<const TakeRecord> takes;
    const Placement& placement;
    const LineAudioInfos& line_audio;
    std::span<const SceneVisual> visual_scenes; // one per placement scene
    std::int64_t duration_samples = 0;          // of the master
    double target_lufs = 0.0;
};

LineAudioInfos build_line_audio_infos(const LineAudioMap& line_audio);

// The file name of a sound event's path; the whole text when it has none.
std::string event_file_name(std::string_view path);

// One entry per role name in byte order; a role defined in several sections
// takes its definition from the last of them.
std::vector<CastEntry> build_cast_entries(std::span<const SceneSection> sections);

// The timeline's reason for a take problem.
Reason reason_of(TakeProblem problem);

// The finished, validated document, or the first problem found.
Result<Timeline> build_timeline_document(const TimelineInputs& inputs);

// Builds the document and replaces the file with its text.
Result<void> write_timeline_json(const std::filesystem::path& path, const TimelineInputs& inputs);

} // namespace qrn
