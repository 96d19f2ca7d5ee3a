#include "qrn-bubbles/layout_api.hpp"

#include <fmt/format.h>

#include "qrn-bubbles/state.hpp"
#include "qrn-render/item_image.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/png.hpp"
#include "qrn-render/scene_layout.hpp"

namespace qrn {

bool item_text_fits(const EditorModel& model, std::string_view text, bool is_note, std::uint32_t w, std::uint32_t h)
{
    return text_fits_box(item_text_style(model.font, model.render, is_note), text, w, h);
}

namespace {

ApiResult<std::vector<DisplayItem>> checked_items(const EditorModel& model, const Placements& manual)
{
    auto problems = apply_manual(model, manual);
    if (!problems.empty()) return std::unexpected(ApiError::invalid(std::move(problems)));
    return editor_display_items(model, manual);
}

} // namespace

ApiResult<nlohmann::json> api_layout(const EditorModel& model, const Placements& manual)
{
    auto items = checked_items(model, manual);
    if (!items) return std::unexpected(std::move(items.error()));
    return state_items(model, *items, manual).items;
}

ApiResult<RenderedItem> api_render(const EditorModel& model, std::string_view id, const Placements& manual)
{
    auto items = checked_items(model, manual);
    if (!items) return std::unexpected(std::move(items.error()));
    const auto item = std::ranges::find_if(*items, [&](const DisplayItem& i) { return i.id == id; });
    if (item == items->end()) return std::unexpected(ApiError::not_found());
    if (const auto hand = manual.find(item->id); hand != manual.end())
        if (!item_text_fits(model, item->text, item->is_note, hand->second.w, hand->second.h))
            return std::unexpected(ApiError::invalid({fmt::format("{}: 文字が枠に収まりません", item->id)}));
    std::vector<std::string> scratch;
    const SceneLayout layout = layout_scene(*items, manual, model.render, model.font, scratch);
    const auto box = layout.boxes.find(item->id);
    if (box == layout.boxes.end()) return std::unexpected(ApiError::not_found());
    const bool clipped = layout.clipped.contains(item->id);
    auto drawn = render_item_image(*item, box->second, clipped, model.render, model.font);
    if (!drawn) return std::unexpected(ApiError::internal(drawn.error().to_string()));
    auto png = encode_png(drawn->image);
    if (!png) return std::unexpected(ApiError::internal("PNG を作れません"));
    return RenderedItem{std::move(*png), drawn->origin_x, drawn->origin_y, clipped};
}

} // namespace qrn
