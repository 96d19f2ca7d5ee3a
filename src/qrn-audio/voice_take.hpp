#pragma once
// Reading one recorded take: mono WAV or FLAC, any rate, into 48 kHz f32.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qrn {

struct VoiceTakeError {
    enum class Kind {
        Format, // read, but not usable: layout, depth, channels, empty, corrupt, too short
        Read,   // could not be read: missing, or an I/O failure
    };
    Kind kind = Kind::Format;
    std::string message;

    friend bool operator==(const VoiceTakeError&, const VoiceTakeError&) = default;
};

// The take's samples at SAMPLE_RATE. A name ending in ".flac" (any case) is
// decoded as FLAC, anything else as WAV; the content is not sniffed.
std::expected<std::vector<float>, VoiceTakeError> read_voice_take(const std::filesystem::path& path);

} // namespace qrn
