#include "qrn-cli/prompts_md.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qrn-base/paths.hpp"
#include "qrn-base/saturating.hpp"
#include "qrn-base/text.hpp"

namespace qrn {
namespace {

// What the scene files and the index say of a cut's material.
struct MaterialLines {
    std::string file;
    std::string_view kind;
};

MaterialLines material_lines(const CutEntry& cut)
{
    const std::string stem = material_stem_for_cut(cut.id);
    const std::string png = fmt::format("`tracks/{}.png`", stem);
    const std::string mp4 = fmt::format("`tracks/{}.mp4`", stem);
    const auto kind = visual_kind(cut);
    if (!kind) {
        const bool loop = cut.visual && cut.visual->loop;
        return {png + " か " + mp4, loop ? "未指定(画像か動画。動画ならループする)" : "未指定(画像か動画)"};
    }
    if (*kind == VisualKind::image) return {png, "画像"};
    return {mp4, cut.visual->loop ? "動画(ループする)" : "動画(ループしない)"};
}

std::string_view trimmed_name(const SceneEntry& scene)
{
    return scene.name ? trim(*scene.name) : std::string_view();
}

// The appearance's lines, each trimmed, empty ones dropped, joined by spaces.
std::string appearance_line(std::string_view appearance)
{
    std::string joined;
    for (std::string_view line : split(appearance, '\n')) {
        line = trim(line);
        if (line.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

std::string cast_block(const std::vector<const CastEntry*>& cast)
{
    std::string block = "登場人物:";
    for (const CastEntry* entry : cast) {
        block += "\n- ";
        block += entry->name;
        const std::string appearance = entry->appearance ? appearance_line(*entry->appearance) : "";
        if (!appearance.empty()) block += ": " + appearance;
    }
    return block;
}

std::string prompt_body(const SceneEntry& scene, const CutEntry& cut, const PromptsConfig& config,
                        const std::vector<const CastEntry*>& cast)
{
    std::vector<std::string> parts;
    if (const auto style = trim(config.style); !style.empty()) parts.emplace_back(style);
    if (const auto name = trimmed_name(scene); !name.empty()) parts.emplace_back(name);
    if (cut.visual) parts.push_back(cut.visual->text);
    if (!cast.empty()) parts.push_back(cast_block(cast));
    if (const auto suffix = trim(config.suffix); !suffix.empty()) parts.emplace_back(suffix);
    return fmt::format("{}", fmt::join(parts, "\n"));
}

// Longer than any run of backquotes in the body, and at least three.
std::string fence_for(std::string_view body)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : body) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

void append_cut_block(std::string& out, const SceneEntry& scene, const CutEntry& cut, const PromptsConfig& config,
                      const std::vector<const CastEntry*>& cast)
{
    const MaterialLines material = material_lines(cut);
    out += fmt::format("\n## {}\n\n", cut.id);
    out += fmt::format("- 素材: {}\n", material.file);
    out += fmt::format("- 種類: {}\n", material.kind);
    if (visual_kind(cut) != VisualKind::image) out += fmt::format("- 長さ: {} 秒\n", length_text(cut_length_ms(cut)));
    if (!cut.visual) out += "- #visual: なし(台本に #visual を書いてください)\n";
    const std::string body = prompt_body(scene, cut, config, cast);
    const std::string fence = fence_for(body);
    out += "\n" + fence + "text\n";
    if (!body.empty()) out += body + "\n";
    out += fence + "\n";
}

std::string material_cell(const CutEntry& cut, const MaterialResolution& materials)
{
    if (!has_positive_length(cut)) return "不要(長さ 0)";
    const auto found = materials.materials.find(cut.id);
    if (found == materials.materials.end()) return "なし";
    return fmt::format("あり(`{}`)", path_to_utf8(found->second.path.filename()));
}

} // namespace

std::int64_t cut_length_ms(const CutEntry& cut)
{
    return has_positive_length(cut) ? sub_saturating(cut.end_ms, cut.start_ms) : 0;
}

bool has_positive_length(const CutEntry& cut) { return cut.end_ms > cut.start_ms; }

std::string length_text(std::int64_t ms)
{
    // A hand-edited timeline may hold lengths near the type's end.
    const std::int64_t rounded = add_saturating(ms, std::int64_t{50});
    return fmt::format("{}.{}", rounded / 1000, rounded / 100 % 10);
}

std::optional<VisualKind> visual_kind(const CutEntry& cut)
{
    return cut.visual ? cut.visual->kind : std::nullopt;
}

CutSpeakers speakers_of_cuts(const Timeline& timeline, std::span<const SceneEntry> scenes)
{
    std::vector<const CutEntry*> cuts;
    for (const SceneEntry& scene : scenes)
        for (const CutEntry& cut : scene.cuts)
            if (has_positive_length(cut)) cuts.push_back(&cut);
    auto found = cast_in_intervals(timeline, cuts);
    CutSpeakers speakers;
    for (std::size_t i = 0; i < cuts.size(); ++i) speakers.emplace(cuts[i], std::move(found[i]));
    return speakers;
}

std::optional<std::string> scene_prompt_md(const SceneEntry& scene, const PromptsConfig& config,
                                           const CutSpeakers& speakers)
{
    if (std::none_of(scene.cuts.begin(), scene.cuts.end(), has_positive_length)) return std::nullopt;
    std::string out = "# " + scene.id;
    if (const auto name = trimmed_name(scene); !name.empty()) out += fmt::format(" {}", name);
    out += '\n';
    for (const CutEntry& cut : scene.cuts)
        if (has_positive_length(cut)) append_cut_block(out, scene, cut, config, speakers.at(&cut));
    return out;
}

std::optional<std::string> scene_prompt_md(const Timeline& timeline, const SceneEntry& scene,
                                           const PromptsConfig& config)
{
    return scene_prompt_md(scene, config, speakers_of_cuts(timeline, std::span(&scene, 1)));
}

std::string prompts_index_md(const Timeline& timeline, const MaterialResolution& materials)
{
    std::string out = "# 素材の一覧\n"
                      "\n"
                      "| カット | ファイル | 種類 | 長さ | 素材 |\n"
                      "|---|---|---|---|---|\n";
    for (const SceneEntry& scene : timeline.scenes) {
        for (const CutEntry& cut : scene.cuts) {
            const MaterialLines material = material_lines(cut);
            out += fmt::format("| {} | {} | {} | {} 秒 | {} |\n", cut.id, material.file, material.kind,
                               length_text(cut_length_ms(cut)), material_cell(cut, materials));
        }
    }
    if (!materials.problems.empty()) {
        out += "\n## tracks/ の確認事項\n\n";
        for (const std::string& note : materials.problems) out += fmt::format("- {}\n", note);
    }
    return out;
}

} // namespace qrn
