#pragma once
// The containers a material may come in and how each is read. A still is
// read as the one file named, never as a pattern of numbered files; a video
// only by the MP4/MOV or the Matroska/WebM reader. Lists, playlists, image
// sequences and raw streams, which could pull in other files, are never
// opened: the probe offers ffprobe only the allowed readers, and every
// later input names the reader the probe found.

#include "qrn-render/materials.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// ffprobe's arguments that describe a material: its streams and the name
// of its container.
std::vector<std::string> material_probe_args(std::string_view path, MaterialKind kind);

// The reader to name on every input of the material, from the container
// name the probe gave; none when a material of this kind may not come in
// that container.
std::optional<std::string> material_demuxer(MaterialKind kind, std::string_view format_name);

} // namespace qrn
