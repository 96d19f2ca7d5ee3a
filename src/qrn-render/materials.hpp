#pragma once
// The materials of the cuts: image and video files in the `tracks` folder
// beside the script, found by name alone. A cut's ID gives the file stem
// (S01 for the head cut of scene S01, S01_C02 for its second cut); any file
// with that stem in any letter case and a material extension is the cut's.

#include "qrn-script/script.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// By extension, ASCII case ignored: png; jpg, jpeg; mp4, mov, webm.
enum class MaterialKind { png, jpeg, video };

struct MaterialCut {
    std::string id;                  // as the timeline writes it (S01-C01)
    std::optional<VisualKind> visual; // the kind its #visual names, if any
};

struct MaterialCandidate {
    std::string file_name;       // the entry's name as text
    std::string stem_key;        // the name before its last full stop, lower-cased
    MaterialKind kind;
    std::filesystem::path entry; // the entry's name as listed
};

struct MaterialFile {
    std::string cut;
    std::filesystem::path path; // the tracks folder joined with the listed name
    MaterialKind kind;
};

// Unless the listing fails, every cut lands in exactly one place: missing,
// a problem text, or materials.
struct MaterialResolution {
    std::vector<std::string> missing;
    std::vector<std::string> problems;
    std::map<std::string, MaterialFile> materials;
};

// The file stem under which a cut's material is looked for. Never fails.
std::string material_stem_for_cut(std::string_view cut_id);

// Matches the files of `tracks` to the cuts. Never fails: what goes wrong is
// a problem text; a missing folder is none (every cut is then missing).
MaterialResolution resolve_materials(const std::filesystem::path& tracks, std::span<const MaterialCut> cuts);

// The candidates whose stem key is `key`, in candidate order.
std::vector<const MaterialCandidate*> materials_for_cut(std::span<const MaterialCandidate> candidates,
                                                        std::string_view key);

} // namespace qrn
