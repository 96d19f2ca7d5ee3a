#include "qrn-render/materials.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "qrn-base/error.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string hyphens_to_underscores(std::string_view id)
{
    std::string out(id);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

std::optional<MaterialKind> kind_of_extension(std::string_view extension)
{
    std::string lower(extension);
    for (char& c : lower) c = ascii_lower(c);
    if (lower == "png") return MaterialKind::png;
    if (lower == "jpg" || lower == "jpeg") return MaterialKind::jpeg;
    if (lower == "mp4" || lower == "mov" || lower == "webm") return MaterialKind::video;
    return std::nullopt;
}

// A candidate when the name has a stem, an extension and a material kind.
std::optional<MaterialCandidate> candidate_of(const fs::path& entry)
{
    std::string name = path_to_utf8(entry);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const auto kind = kind_of_extension(std::string_view(name).substr(dot + 1));
    if (!kind) return std::nullopt;
    std::string key = to_lower_full(std::string_view(name).substr(0, dot));
    return MaterialCandidate{std::move(name), std::move(key), *kind, entry};
}

struct Listing {
    std::vector<MaterialCandidate> candidates;
    std::vector<std::string> problems;
    bool failed = false; // the folder could not be listed at all
};

// Only files and links can be materials: a folder or a device named S01.png
// is left out as if it were not there.
bool may_be_material(const fs::path& path)
{
    const auto kind = platform::entry_kind(path);
    // An entry that cannot be examined stays; its check says why.
    return !kind || *kind == platform::EntryKind::file || *kind == platform::EntryKind::link;
}

Listing list_candidates(const fs::path& tracks)
{
    Listing out;
    auto listed = platform::list_folder(tracks);
    if (!listed) {
        if (listed.error() != std::errc::no_such_file_or_directory) {
            out.problems.push_back(
                Error::from_io(listed.error()).context(path_to_utf8(tracks)).context("tracks/ を読めません").to_string());
            out.failed = true;
        }
        return out;
    }
    for (const fs::path& name : listed->names) {
        auto candidate = candidate_of(name);
        if (candidate && may_be_material(tracks / name)) out.candidates.push_back(std::move(*candidate));
    }
    // A failed read ends the listing; what was listed before it stays.
    if (listed->error)
        out.problems.push_back(
            Error::from_io(*listed->error).context(path_to_utf8(tracks)).context("tracks/ の列挙中にエラー").to_string());
    std::sort(out.candidates.begin(), out.candidates.end(),
              [](const MaterialCandidate& a, const MaterialCandidate& b) { return a.file_name < b.file_name; });
    return out;
}

bool lies_within(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (const auto& part : folder) {
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

// The problem with the one matching candidate of a cut, if any. A path that
// cannot be resolved says so with the system's reason: it is not known to
// lie outside.
std::optional<std::string> check_candidate(const MaterialCut& cut, const MaterialCandidate& candidate,
                                           const fs::path& path, const fs::path& tracks,
                                           const platform::IoResult<fs::path>& real_tracks)
{
    const std::string& id = cut.id;
    const std::string& name = candidate.file_name;
    const auto kind = platform::entry_kind(path);
    if (!kind) return Error::from_io(kind.error()).context(fmt::format("{}: 素材 {} を調べられません", id, name)).to_string();
    if (*kind == platform::EntryKind::link) return fmt::format("{}: 素材 {} はリンクです(受け付けません)", id, name);
    const std::string unresolved = fmt::format("{}: 素材 {} の場所を確かめられません", id, name);
    const auto real = platform::real_path(path);
    if (!real) return Error::from_io(real.error()).context(unresolved).to_string();
    if (!real_tracks)
        return Error::from_io(real_tracks.error()).context(path_to_utf8(tracks)).context(unresolved).to_string();
    if (!lies_within(*real, *real_tracks)) return fmt::format("{}: 素材 {} は tracks フォルダの外にあります", id, name);
    const bool is_video = candidate.kind == MaterialKind::video;
    if (cut.visual == VisualKind::image && is_video)
        return fmt::format("{}: #visual は image ですが、素材 {} は動画です", id, name);
    if (cut.visual == VisualKind::video && !is_video)
        return fmt::format("{}: #visual は video ですが、素材 {} は画像です", id, name);
    return std::nullopt;
}

} // namespace

std::string material_stem_for_cut(std::string_view cut_id)
{
    const auto split = cut_id.find("-C");
    if (split == std::string_view::npos) return hyphens_to_underscores(cut_id);
    const std::string_view scene = cut_id.substr(0, split);
    const std::string_view number = cut_id.substr(split + 2);
    if (!all_digits(number)) return hyphens_to_underscores(cut_id);
    const auto significant = number.find_first_not_of('0');
    if (significant != std::string_view::npos && number.substr(significant) == "1") return std::string(scene);
    return fmt::format("{}_C{}", scene, number);
}

std::vector<const MaterialCandidate*> materials_for_cut(std::span<const MaterialCandidate> candidates,
                                                        std::string_view key)
{
    std::vector<const MaterialCandidate*> out;
    for (const auto& c : candidates)
        if (c.stem_key == key) out.push_back(&c);
    return out;
}

MaterialResolution resolve_materials(const fs::path& tracks, std::span<const MaterialCut> cuts)
{
    MaterialResolution out;
    Listing listing = list_candidates(tracks);
    out.problems = std::move(listing.problems);
    if (listing.failed) return out;
    const auto real_tracks = platform::real_path(tracks);
    for (const auto& cut : cuts) {
        const auto matches = materials_for_cut(listing.candidates, to_lower_full(material_stem_for_cut(cut.id)));
        if (matches.empty()) {
            out.missing.push_back(cut.id);
            continue;
        }
        if (matches.size() > 1) {
            std::string names;
            for (const auto* m : matches) names += (names.empty() ? "" : "、") + m->file_name;
            out.problems.push_back(fmt::format("{}: 素材が複数あります({})", cut.id, names));
            continue;
        }
        const MaterialCandidate& candidate = *matches.front();
        const fs::path path = tracks / candidate.entry;
        if (auto problem = check_candidate(cut, candidate, path, tracks, real_tracks)) {
            out.problems.push_back(std::move(*problem));
            continue;
        }
        out.materials.insert_or_assign(cut.id, MaterialFile{cut.id, path, candidate.kind});
    }
    return out;
}

} // namespace qrn
