#pragma once
// The background of one cut as the encode and the editor see it: the file,
// its kind and, for a video, how its colours are read and its stream.

#include "qrn-render/materials.hpp"
#include "qrn-video/file_checks.hpp"
#include "qrn-video/probe.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace qrn {

struct CutMaterial {
    std::string cut;
    std::filesystem::path file; // as matched in tracks/, or the default image
    std::string path;           // absolute, the form handed to the tools
    MaterialKind kind = MaterialKind::png;
    bool looped = false;              // the cut's #visual asks for a loop
    std::optional<ColorParams> color; // videos only
    std::optional<Stream> stream;     // videos only: the first video stream
    // The reader every input of the material names ("mov", "png_pipe"):
    // the one the probe found it readable by.
    std::string demuxer;

    friend bool operator==(const CutMaterial&, const CutMaterial&) = default;
};

} // namespace qrn
