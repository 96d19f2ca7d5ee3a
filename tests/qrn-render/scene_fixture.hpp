#pragma once
// Small timelines and display items for the scene tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qrn-render/display_items.hpp"
#include "qrn-timeline/timeline.hpp"

namespace qrn::testing {

inline LineEntry timeline_line(std::string id, std::string scene, std::string cast, std::string text,
                               std::int64_t start_ms, std::int64_t end_ms)
{
    LineEntry line;
    line.id = std::move(id);
    line.scene = std::move(scene);
    line.cast = std::move(cast);
    line.text = std::move(text);
    line.start_ms = start_ms;
    line.end_ms = end_ms;
    return line;
}

inline SceneEntry timeline_scene(std::string id, std::optional<std::string> style = std::nullopt,
                                 std::vector<NoteEntry> notes = {})
{
    SceneEntry scene;
    scene.id = std::move(id);
    scene.style = std::move(style);
    scene.notes = std::move(notes);
    return scene;
}

inline DisplayItem line_item(std::string id, std::string text, std::int64_t start_ms, std::int64_t end_ms,
                             std::uint64_t order, std::optional<RenderStyle> style = std::nullopt,
                             std::optional<std::string> speaker = std::nullopt)
{
    return {std::move(id), std::move(text), std::move(speaker), start_ms, end_ms, order, false, style};
}

inline DisplayItem note_item(std::string id, std::string text, std::int64_t start_ms, std::int64_t end_ms,
                             std::uint64_t order)
{
    return {std::move(id), std::move(text), std::nullopt, start_ms, end_ms, order, true, std::nullopt};
}

inline Placed hand_box(BubbleKind kind, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                       std::optional<Tail> tail = std::nullopt, std::int64_t start_offset_ms = 0,
                       std::int64_t end_offset_ms = 0)
{
    return {kind, x, y, w, h, tail, start_offset_ms, end_offset_ms};
}

} // namespace qrn::testing
