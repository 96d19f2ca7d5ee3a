/*
 * Builds the editor's state document from the model: the canvas and timing settings, one object
 * per shown item, the scenes with their cuts, and the warnings. api_state gets the display items,
 * lays them out through state_items, and plans the cut frames from the items that overlay.
 * state_items reads each item's drawn image size from the model's image cache, and draws and
 * stores it on a miss. Frames come from milliseconds at the render rate: rounded for items and cut
 * starts, and rounded up for the total length. cut_frame_range answers for a single cut from a
 * plan of its own.
 */
#include "qrn-bubbles/state.hpp"

#include <map>

#include <fmt/format.h>

#include "qrn-bubbles/manual.hpp"
#include "qrn-render/item_image.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/scene_layout.hpp"

namespace qrn {
namespace {

// Maps the kind to its name in the document; a value outside the three cases falls through the
// switch to "png".
std::string_view kind_name(MaterialKind kind)
{
    switch (kind) {
    case MaterialKind::png: return "png";
    case MaterialKind::jpeg: return "jpeg";
    case MaterialKind::video: return "video";
    }
    return "png";
}

// frame_url is set only for video and is null otherwise; frames is null when the asset has no
// length. Both URLs end in the asset's name as it stands.
nlohmann::json asset_json(const CutAsset& asset)
{
    const bool video = asset.kind == MaterialKind::video;
    nlohmann::json out = nlohmann::json::object();
    out["frame_url"] = video ? nlohmann::json(fmt::format("/media/frame/{}", asset.name)) : nlohmann::json();
    out["frames"] = asset.length ? nlohmann::json(*asset.length) : nlohmann::json();
    out["kind"] = kind_name(asset.kind);
    out["looped"] = asset.looped;
    out["url"] = fmt::format("/media/asset/{}", asset.name);
    return out;
}

// Searches the plan for the cut's id and returns its [first, end) frames, so a start of 120 and a
// count of 48 give {120, 168}. A cut the plan does not hold gets an empty range at its start, its
// start_ms rounded to a frame.
std::pair<std::int64_t, std::int64_t> frames_of_cut(const CutEntry& cut, const std::vector<CutFrames>& plan,
                                                   std::uint32_t fps)
{
    for (const auto& frames : plan)
        if (frames.cut == cut.id) return {frames.start_frame, frames.start_frame + frames.frame_count};
    const std::int64_t at = ms_to_frame_round(cut.start_ms, fps);
    return {at, at};
}

// Scenes keep their order and cuts their order within each scene. A cut with no asset in the model
// gets a null asset, and a scene without a name gets a null name.
nlohmann::json state_scenes(const EditorModel& model, const std::vector<CutFrames>& plan)
{
    nlohmann::json scenes = nlohmann::json::array();
    for (const auto& scene : model.timeline.scenes) {
        nlohmann::json cuts = nlohmann::json::array();
        for (const auto& cut : scene.cuts) {
            const auto [first, end] = frames_of_cut(cut, plan, model.render.fps);
            const auto asset = model.assets.find(cut.id);
            cuts.push_back({{"asset", asset == model.assets.end() ? nlohmann::json() : asset_json(asset->second)},
                            {"frames", {first, end}},
                            {"id", cut.id}});
        }
        scenes.push_back({{"cuts", std::move(cuts)},
                          {"id", scene.id},
                          {"name", scene.name ? nlohmann::json(*scene.name) : nlohmann::json()}});
    }
    return scenes;
}

// Looks the drawing up by item id, box width, height, tail and the clipped flag, so a moved box
// that keeps its size reuses the entry while a resized one is drawn again. A failure is stored as
// its text too, so a failing item is not redrawn on every state request. Only the origin and the
// image size are kept, not the pixels.
ItemImageValue item_image_geometry(const EditorModel& model, const DisplayItem& item, const Placed& box, bool clipped)
{
    ItemImageKey key{item.id, box.w, box.h, box.tail, clipped};
    if (auto hit = model.images.find(key)) return *hit;
    auto drawn = render_item_image(item, box, clipped, model.render, model.font);
    ItemImageValue value = drawn ? ItemImageValue(ItemImageInfo{drawn->origin_x, drawn->origin_y, drawn->image.width,
                                                                 drawn->image.height})
                                 : ItemImageValue(drawn.error().to_string());
    model.images.insert(std::move(key), value);
    return value;
}

} // namespace

// Lays out the items, then turns each one that got a box into a JSON object; items the layout gave
// no box are left out.
StateItems state_items(const EditorModel& model, const std::vector<DisplayItem>& items, const Placements& manual)
{
    StateItems out{nlohmann::json::array(), {}};
    // The layout adds its own warnings to out.warnings, so they come before the drawing errors
    // appended at the end.
    const SceneLayout layout = layout_scene(items, manual, model.render, model.font, out.warnings);
    const auto overlay = overlay_items(items);
    const auto order = sort_overlay_items(overlay);
    std::map<std::string_view, std::size_t> position;
    // An item's index in the sorted overlay order becomes its "order"; an item not in that order
    // gets 0.
    for (std::size_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
    std::map<std::string_view, std::string_view> scene_of;
    // Lines are mapped first and notes after, and insert_or_assign lets the later entry win, so a
    // note sharing a line's id takes the note's scene.
    for (const auto& line : model.timeline.lines) scene_of.insert_or_assign(line.id, line.scene);
    for (const auto& scene : model.timeline.scenes)
        for (const auto& note : scene.notes) scene_of.insert_or_assign(note.id, scene.id);
    std::vector<std::string> drawing_errors;
    const std::uint32_t fps = model.render.fps;
    for (const auto& item : items) {
        const auto box = layout.boxes.find(item.id);
        if (box == layout.boxes.end()) continue;
        const bool clipped = layout.clipped.contains(item.id);
        const ItemImageValue geometry = item_image_geometry(model, item, box->second, clipped);
        // A failed drawing leaves a zero offset and size, and its error becomes a warning worded
        // "id: error".
        nlohmann::json image = {{"dx", 0}, {"dy", 0}, {"h", 0}, {"w", 0}};
        if (const auto* error = std::get_if<std::string>(&geometry)) {
            drawing_errors.push_back(fmt::format("{}: {}", item.id, *error));
        } else {
            const auto& info = std::get<ItemImageInfo>(geometry);
            image = {{"dx", info.dx}, {"dy", info.dy}, {"h", info.h}, {"w", info.w}};
        }
        // min_size is the text measured in the note or bubble style, whatever size the laid-out
        // box has.
        const auto size = measure_text_box(item_text_style(model.font, model.render, item.is_note), item.text);
        const auto hand = manual.find(item.id);
        const auto at = position.find(item.id);
        const auto scene = scene_of.find(item.id);
        out.items.push_back({
            {"clipped", clipped},
            {"frames", {ms_to_frame_round(item.start_ms, fps), ms_to_frame_round(item.end_ms, fps)}},
            {"id", item.id},
            {"image", std::move(image)},
            {"kind", item.is_note ? "note" : "bubble"},
            {"manual", hand == manual.end() ? nlohmann::json() : placed_json(hand->second)},
            {"min_size", {{"h", size.height}, {"w", size.width}}},
            {"order", at == position.end() ? 0 : at->second},
            {"placed", placed_json(box->second)},
            {"scene", scene == scene_of.end() ? std::string() : std::string(scene->second)},
            {"text", item.text},
        });
    }
    for (auto& error : drawing_errors) out.warnings.push_back(std::move(error));
    return out;
}

nlohmann::json api_state(const EditorModel& model, const Placements& manual)
{
    const std::uint32_t fps = model.render.fps;
    // The manual placements may make the display items fail. Then the items are built again
    // without them, and if that fails too the document has no items. The manual placements still
    // go into state_items either way.
    auto items = editor_display_items(model, manual);
    if (!items) items = editor_display_items(model, {});
    const std::vector<DisplayItem> shown = items ? std::move(*items) : std::vector<DisplayItem>{};
    StateItems state = state_items(model, shown, manual);
    const auto spans = collect_cut_spans(model.timeline.scenes);
    // The plan gets the overlay items of what is shown, so the cut frames follow the same items as
    // the items array.
    const auto plan = plan_cut_frames(spans, overlay_items(shown), model.timeline.duration_ms, fps);
    // The model's warnings come first, then the layout and drawing warnings.
    nlohmann::json warnings = model.warnings;
    for (auto& warning : state.warnings) warnings.push_back(std::move(warning));
    return {
        {"background", model.render.background},
        {"canvas", {{"h", model.render.height}, {"w", model.render.width}}},
        {"fit", model.render.fit == Fit::cover ? "cover" : "contain"},
        {"fps", fps},
        {"items", std::move(state.items)},
        {"scenes", state_scenes(model, plan)},
        {"total_frames", ms_to_frames_ceil(model.timeline.duration_ms, fps)},
        {"warnings", std::move(warnings)},
    };
}

// Plans the cuts with no overlay items and returns the range of the first cut with that id, in
// scene order.
std::optional<std::pair<std::int64_t, std::int64_t>> cut_frame_range(const EditorModel& model, std::string_view cut)
{
    const auto spans = collect_cut_spans(model.timeline.scenes);
    const auto plan = plan_cut_frames(spans, {}, model.timeline.duration_ms, model.render.fps);
    for (const auto& scene : model.timeline.scenes)
        for (const auto& entry : scene.cuts)
            if (entry.id == cut) return frames_of_cut(entry, plan, model.render.fps);
    return std::nullopt;
}

} // namespace qrn
