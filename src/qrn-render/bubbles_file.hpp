#pragma once
// bubbles.json: the boxes the user placed by hand in the bubble editor, one
// per dialogue line or stage direction, in the pixels of the file's canvas.
// The model with its checks, the conversion to the screen, the shown window
// of an item, and the file's text as the editor writes it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qrn-base/error.hpp"

namespace qrn {

enum class BubbleKind : std::uint8_t { bubble = 0, note = 1 };

std::string_view name_of(BubbleKind kind);

// Where a bubble's tail tip points: its offset from the box centre
// (x + floor(w / 2), y + floor(h / 2)).
struct Tail {
    std::int32_t dx = 0;
    std::int32_t dy = 0;

    friend bool operator==(const Tail&, const Tail&) = default;
};

// One box; fields in the order they are written.
struct Placed {
    BubbleKind kind = BubbleKind::bubble;
    std::int32_t x = 0; // top-left corner
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<Tail> tail;
    std::int64_t start_offset_ms = 0; // added to the item's start on the timeline
    std::int64_t end_offset_ms = 0;   // added to its end

    friend bool operator==(const Placed&, const Placed&) = default;
};

// Item ID to its box, in ascending byte order of the IDs.
using Placements = std::map<std::string, Placed>;

inline constexpr std::size_t max_bubble_items = 10000;
inline constexpr std::int64_t max_offset_ms = 60000;

struct BubblesFile {
    // The pixel size the placements are expressed in.
    struct Canvas {
        std::uint32_t w = 0;
        std::uint32_t h = 0;

        friend bool operator==(const Canvas&, const Canvas&) = default;
    };

    std::uint32_t version = 1;
    Canvas canvas;
    Placements items;

    // Every problem, in a fixed order; empty when the file is valid.
    std::vector<std::string> validate() const;

    friend bool operator==(const BubblesFile&, const BubblesFile&) = default;
};

// S, digits, "-", L or N, digits: the letter, or nothing for another form.
std::optional<char> item_id_letter(std::string_view id);

// A size a canvas or a screen may have: w 16 to 7680, h 16 to 4320, both even.
bool valid_canvas_size(std::uint32_t w, std::uint32_t h);

struct ShownWindow {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;

    friend bool operator==(const ShownWindow&, const ShownWindow&) = default;
};

// The item's interval moved by the placement's offsets (saturating) and
// clamped into 0 … duration_ms, or the message when nothing of it remains;
// the caller puts the item's ID in front of the message.
std::expected<ShownWindow, std::string> display_window(std::int64_t start_ms, std::int64_t end_ms,
                                                       const Placed* placement, std::int64_t duration_ms);

// The file's placements in pixels of a W x H screen of the same proportions.
// The file must have passed validation. The error (Invalid) is the message.
Result<BubblesFile> scale_to_screen(const BubblesFile& file, std::uint32_t width, std::uint32_t height);

// A copy with both offsets of every placement at 0.
Placements strip_item_offsets(const Placements& placements);

// The whole file text: two spaces per level, fields in declared order, the
// items by ID, and one line feed at the end.
std::string bubbles_json_text(const BubblesFile& file);

// The text of a bubbles.json file, read from a regular file only and up to
// a bound far above any file the editor writes.
Result<std::string> read_bubbles_text(const std::filesystem::path& path);

} // namespace qrn
