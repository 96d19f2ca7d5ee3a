#pragma once
// The sound check of a finished video against the mix, both read as
// streams: the video's audio decoded by ffmpeg, the mix's frames reduced to
// mono as (left + right) × 0.5.

#include "qrn-base/error.hpp"
#include "qrn-video/audio_check.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

struct OutputAudioCheck {
    bool reference_silent = false; // nothing to align: the mix is silent
    std::vector<std::string> alignment;
    std::vector<std::string> length; // against the video's `frames`
};

// Decodes `file` (a name in `folder`, ffmpeg's working folder) and compares
// it with `mix`. A failed decode is reported as the tool runner reports it,
// before a mix that cannot be read ("full_dialogue.wav を読めません: {}").
Result<OutputAudioCheck> check_output_audio(const std::string& ffmpeg, const std::filesystem::path& folder,
                                            std::string_view file, const std::filesystem::path& mix,
                                            std::int64_t frames, std::uint32_t fps);

// The mix's summary alone, read as a stream.
Result<ReferenceSummary> scan_reference_wav(const std::filesystem::path& mix);

} // namespace qrn
