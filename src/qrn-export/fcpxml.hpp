#pragma once
// timeline/timeline.fcpxml: a Final Cut Pro XML 1.8 project that lays the
// three stems of the build on three lanes of one sequence, so that a video
// editor opens the built sound with its timing. The text is built by hand in
// one fixed layout.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qrn {

struct FcpxmlTrack {
    std::string name; // "dialogue", "bgm", "se"
    std::filesystem::path file;
};

// & < > and " as entities (in that order); the apostrophe stays.
std::string escape_xml(std::string_view text);

// A file URL from a path's text: verbatim prefixes dropped, backslashes as
// slashes, every byte but unreserved ASCII (and a drive colon) escaped.
std::string file_url(std::string_view path_text);

// The document. `duration` is the master's length in 48 kHz frames; paths
// are made canonical where the file system can, else used as given.
std::string write_fcpxml(std::string_view project_name, std::int64_t duration, std::span<const FcpxmlTrack> tracks,
                         bool ntsc_2997);

} // namespace qrn
