#include "qrn-bubbles/save.hpp"

#include <array>

#include <set>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/folder.hpp"
#include "platform/user_file.hpp"
#include "qrn-bubbles/layout_api.hpp"
#include "qrn-render/scene_layout.hpp"

namespace qrn {
namespace {

const SceneEntry* find_scene(const Timeline& timeline, std::string_view id)
{
    for (const auto& scene : timeline.scenes)
        if (scene.id == id) return &scene;
    return nullptr;
}

std::vector<std::string> save_problems(const EditorModel& model, const Placements& manual)
{
    auto problems = apply_manual(model, manual);
    const auto index = timeline_item_index(model.timeline);
    for (const auto& [id, placed] : manual) {
        const auto item = index.find(id);
        if (item == index.end()) continue;
        if (!item->second.is_note && line_shown_as_subtitle(model, id)) continue;
        const BubbleKind kind = item->second.is_note ? BubbleKind::note : BubbleKind::bubble;
        if (placed.kind != kind) continue;
        if (!item_text_fits(model, item->second.text, item->second.is_note, placed.w, placed.h))
            problems.push_back(fmt::format("{}: 文字が枠に収まりません", id));
    }
    return problems;
}

// The set, with the stored placements the page does not manage: IDs the
// timeline no longer has, and subtitle lines the set leaves out.
Placements merged_items(const EditorModel& model, const Placements& manual)
{
    Placements items = manual;
    std::set<std::string, std::less<>> known;
    std::set<std::string, std::less<>> lines;
    for (const auto& line : model.timeline.lines) {
        known.insert(line.id);
        lines.insert(line.id);
    }
    for (const auto& scene : model.timeline.scenes)
        for (const auto& note : scene.notes) known.insert(note.id);
    model.saved_manual.with([&](const Placements& stored) {
        for (const auto& [id, placed] : stored) {
            const bool unknown = !known.contains(id);
            const bool kept_subtitle = lines.contains(id) && line_shown_as_subtitle(model, id) && !manual.contains(id);
            if (unknown || kept_subtitle) items.emplace(id, placed);
        }
    });
    return items;
}

} // namespace

bool line_shown_as_subtitle(const EditorModel& model, std::string_view line_id)
{
    const bool configured = model.render.style == RenderStyle::subtitle;
    const auto line = std::ranges::find_if(model.timeline.lines, [&](const LineEntry& l) { return l.id == line_id; });
    if (line == model.timeline.lines.end()) return configured;
    const SceneEntry* scene = find_scene(model.timeline, line->scene);
    if (!scene || !scene->style) return configured;
    if (*scene->style == "subtitle") return true;
    if (*scene->style == "bubble") return false;
    return configured;
}

ApiResult<bool> check_save_target(const std::filesystem::path& path)
{
    auto kind = platform::entry_kind(path);
    if (!kind) {
        if (kind.error() == std::errc::no_such_file_or_directory) return false;
        return std::unexpected(ApiError::internal("保存先を調べられません"));
    }
    if (*kind != platform::EntryKind::file)
        return std::unexpected(ApiError::internal("保存先が通常のファイルではないため保存できません"));
    return true;
}

ApiResult<std::vector<std::string>> api_save(EditorModel& model, const Placements& manual)
{
    auto problems = save_problems(model, manual);
    if (!problems.empty()) return std::unexpected(ApiError::invalid(std::move(problems)));

    BubblesFile file;
    file.version = 1;
    file.canvas = {model.render.width, model.render.height};
    file.items = merged_items(model, manual);
    // What is written must load again: the carried-over placements count
    // towards the item limit too.
    if (auto merged = file.validate(); !merged.empty()) return std::unexpected(ApiError::invalid(std::move(merged)));
    const std::string text = bubbles_json_text(file);

    const auto target = model.folder / BUBBLES_FILE_NAME;
    const auto backup = model.folder / BUBBLES_BACKUP_NAME;
    auto exists = check_save_target(target);
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (auto backup_kind = check_save_target(backup); !backup_kind) return std::unexpected(std::move(backup_kind.error()));

    if (*exists) {
        auto previous = read_bubbles_text(target);
        if (!previous) return std::unexpected(ApiError::internal("既存の bubbles.json を読めません"));
        if (!platform::write_atomic(backup, *previous)) return std::unexpected(ApiError::internal("bubbles.json.bak を書けません"));
    }
    if (!platform::write_atomic(target, text)) return std::unexpected(ApiError::internal("bubbles.json を書けません"));
    model.saved_manual.replace(file.items);

    auto items = editor_display_items(model, manual);
    if (!items) return std::unexpected(std::move(items.error()));
    std::vector<std::string> warnings;
    (void)layout_scene(*items, manual, model.render, model.font, warnings);
    return warnings;
}

void remove_save_leftovers(const std::filesystem::path& folder)
{
    // The run lock keeps every other save out of the folder meanwhile.
    static constexpr std::array<std::string_view, 2> saved{BUBBLES_FILE_NAME, BUBBLES_BACKUP_NAME};
    if (const auto opened = platform::Folder::open(folder)) (void)platform::remove_stale_temporaries(*opened, saved);
}

} // namespace qrn
