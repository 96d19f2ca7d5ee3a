#pragma once
// The ID record kept beside a script: the largest numbers handed out or found,
// so that numbering never hands out a deleted item's number again.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// Scene number to the largest number known in that scene, by ascending scene.
using SceneMaxima = std::map<std::uint32_t, std::uint32_t>;

struct IdsRecord {
    std::uint32_t max_scene = 0;
    SceneMaxima max_line;
    SceneMaxima max_cut;
    SceneMaxima max_note;
    // Lines with keys this record does not read, kept so that writing the
    // record back loses nothing.
    std::vector<std::string> extra_lines;

    friend bool operator==(const IdsRecord&, const IdsRecord&) = default;
};

// Never fails: a line it cannot read is passed over.
IdsRecord parse_ids_record(std::string_view text);
// LF-terminated lines, maxima first, then the kept extra lines.
std::string format_ids_record(const IdsRecord& record);

} // namespace qrn
