#include "qrn-bubbles/manual.hpp"

#include <fmt/format.h>

#include "qrn-base/json_reader.hpp"
#include "qrn-render/bubbles_reader.hpp"

namespace qrn {
namespace {

std::string_view found_name(const json::Value& value)
{
    switch (value.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "boolean";
    case json::Kind::UInt:
    case json::Kind::Int: return "integer";
    case json::Kind::Float: return "floating point";
    case json::Kind::String: return "string";
    case json::Kind::Array: return "sequence";
    case json::Kind::Object: return "map";
    }
    return "value";
}

std::string at(std::string_view text, std::string description, std::size_t offset)
{
    return fault_message(text, ReadFault{std::move(description), offset});
}

} // namespace

std::expected<Placements, std::string> read_manual_body(std::string_view body)
{
    auto root = json::parse(body);
    if (!root) return std::unexpected(root.error().to_string());
    if (root->kind() != json::Kind::Object)
        return std::unexpected(at(body, fmt::format("invalid type: {}, expected struct ManualBody", found_name(*root)),
                                  root->offset()));
    const json::Value* manual = nullptr;
    for (const auto& member : root->members()) {
        if (member.key != "manual") continue;
        if (manual) return std::unexpected(at(body, "duplicate field `manual`", member.value.offset()));
        manual = &member.value;
    }
    if (!manual) return std::unexpected(at(body, "missing field `manual`", body.size()));
    if (manual->kind() != json::Kind::Object)
        return std::unexpected(
            at(body, fmt::format("invalid type: {}, expected a map", found_name(*manual)), manual->offset()));
    Placements set;
    for (const auto& member : manual->members()) {
        auto placed = read_placed(body, member.value);
        if (!placed) return std::unexpected(fault_message(body, placed.error()));
        set.insert_or_assign(member.key, *placed);
    }
    return set;
}

std::vector<std::string> validate_manual(const EditorModel& model, const Placements& manual)
{
    const auto index = timeline_item_index(model.timeline);
    std::vector<std::string> problems;
    for (const auto& [id, placed] : manual)
        if (!index.contains(id)) problems.push_back(fmt::format("{}: timeline.json にない ID です", id));
    BubblesFile candidate;
    candidate.version = 1;
    candidate.canvas = {model.render.width, model.render.height};
    candidate.items = manual;
    for (auto& message : candidate.validate()) problems.push_back(std::move(message));
    return problems;
}

ApiResult<Placements> parse_manual_body(std::string_view body, const EditorModel& model)
{
    auto set = read_manual_body(body);
    if (!set) return std::unexpected(ApiError::bad_request(fmt::format("JSON を読めません: {}", set.error())));
    auto problems = validate_manual(model, *set);
    if (!problems.empty()) return std::unexpected(ApiError::invalid(std::move(problems)));
    return std::move(*set);
}

std::vector<std::string> apply_manual(const EditorModel& model, const Placements& manual)
{
    auto problems = validate_manual(model, manual);
    const auto index = timeline_item_index(model.timeline);
    for (const auto& [id, placed] : manual) {
        const auto it = index.find(id);
        if (it == index.end()) continue;
        auto window = display_window(it->second.start_ms, it->second.end_ms, &placed, model.timeline.duration_ms);
        if (!window) problems.push_back(fmt::format("{}: {}", id, window.error()));
    }
    return problems;
}

ApiResult<std::vector<DisplayItem>> editor_display_items(const EditorModel& model, const Placements& manual)
{
    std::vector<std::string> scratch;
    auto items = build_display_items(model.timeline, manual, scratch);
    if (!items) return std::unexpected(ApiError::invalid({items.error().to_string()}));
    return bubble_and_note_items(std::move(*items), model.render);
}

nlohmann::json placed_json(const Placed& placed)
{
    nlohmann::json out = nlohmann::json::object();
    out["x"] = placed.x;
    out["y"] = placed.y;
    out["w"] = placed.w;
    out["h"] = placed.h;
    out["tail"] = placed.tail ? nlohmann::json{{"dx", placed.tail->dx}, {"dy", placed.tail->dy}} : nlohmann::json();
    out["start_offset_ms"] = placed.start_offset_ms;
    out["end_offset_ms"] = placed.end_offset_ms;
    return out;
}

} // namespace qrn
