#pragma once
// The picture of one shown item: a speech bubble (a rounded box with a tail,
// outlined, the line in vertical columns), a note box for a stage direction
// (a rectangle with its outline inside the edge), or a subtitle band.

#include <cstdint>
#include <optional>
#include <string_view>

#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"
#include "qrn-render/bubbles_file.hpp"
#include "qrn-render/canvas.hpp"
#include "qrn-render/display_items.hpp"
#include "qrn-render/font.hpp"
#include "qrn-render/item_style.hpp"
#include "qrn-render/layout.hpp"

namespace qrn {

// The item drawn for its box of the scene layout. A bubble or note whose
// box is not clipped must hold its text; a clipped one shows the text cut
// at its inner area. Errors are Invalid with the text shown to the user.
Result<ItemImage> render_item_image(const DisplayItem& item, const Placed& box, bool clipped,
                                    const RenderConfig& render, const FontFace& font);

// A bubble or note box of width x height with the text centred in columns
// read right to left. A bubble's tail points from the box centre
// (floor(w / 2), floor(h / 2)) by the offset; the image's origin is where
// the outline and tail reach beyond the box's top-left corner.
// Its corners are never rounded so far that they cut into the text area.
Result<ItemImage> draw_bubble_image(const TextStyle& style, const BoxPaint& paint, std::string_view text,
                                    std::uint32_t width, std::uint32_t height, std::optional<Tail> tail, bool is_note,
                                    bool clipped);

} // namespace qrn
