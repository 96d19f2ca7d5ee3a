/*
 * Checks, converts and writes the bubbles.json model. validate runs each item through check_item
 * and check_geometry, collecting every message instead of stopping at the first. scale_to_screen
 * maps a validated file's canvas pixels onto a screen of the same aspect ratio by rounding each
 * box's two edges through scale_coordinate, so boxes that touch on the canvas still touch after
 * scaling. display_window applies an item's offsets to its timeline interval, and
 * bubbles_json_text writes the model back through json::Writer in the field order of write_placed.
 */
#include "qrn-render/bubbles_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "qrn-base/json_writer.hpp"
#include "qrn-base/saturating.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

namespace {

// Far above the largest file the editor writes (10000 items of a few
// hundred bytes each), so only a runaway file is refused.
constexpr std::uint64_t max_bubbles_bytes = 64ull << 20;

// The box and its tail tip inside the canvas, edges included for the tip.
void check_geometry(const std::string& id, const Placed& p, const BubblesFile::Canvas& canvas,
                    std::vector<std::string>& messages)
{
    // Widened to 64 bits so x + w cannot overflow the 32-bit fields.
    const std::int64_t x = p.x;
    const std::int64_t y = p.y;
    if (x < 0 || y < 0 || x + p.w > canvas.w || y + p.h > canvas.h)
        messages.push_back(fmt::format("{}: 枠が画面の外にはみ出しています", id));
    if (!p.tail) return;
    // The tip is the box centre, half of each side rounded down, plus the tail's offset.
    const std::int64_t tip_x = x + p.w / 2 + p.tail->dx;
    const std::int64_t tip_y = y + p.h / 2 + p.tail->dy;
    if (tip_x < 0 || tip_y < 0 || tip_x > canvas.w || tip_y > canvas.h)
        messages.push_back(fmt::format("{}: 尻尾の先端が画面の外にはみ出しています", id));
}

void check_item(const std::string& id, const Placed& p, const BubblesFile::Canvas& canvas,
                std::vector<std::string>& messages)
{
    // A malformed ID is reported once and skips the kind check; L must go with a bubble and N with
    // a note.
    const auto letter = item_id_letter(id);
    if (!letter) {
        messages.push_back(fmt::format("{}: ID の形式が正しくありません", id));
    } else if (*letter != (p.kind == BubbleKind::bubble ? 'L' : 'N')) {
        messages.push_back(fmt::format("{}: ID の種別と kind が一致しません", id));
    }
    if (p.kind == BubbleKind::note && p.tail) messages.push_back(fmt::format("{}: note に tail は指定できません", id));
    if (p.w == 0 || p.h == 0) messages.push_back(fmt::format("{}: w と h は 1 以上でなければなりません", id));
    check_geometry(id, p, canvas, messages);
    // Offsets of exactly -max_offset_ms or max_offset_ms pass; only beyond them is an error.
    const auto outside = [](std::int64_t offset) { return offset < -max_offset_ms || offset > max_offset_ms; };
    if (outside(p.start_offset_ms) || outside(p.end_offset_ms))
        messages.push_back(fmt::format("{}: offset の絶対値が {} ms を超えています", id, max_offset_ms));
}

// v * S / C to the nearest integer, halves away from zero; C is even and
// not zero.
std::int64_t scale_coordinate(std::int64_t v, std::int64_t screen, std::int64_t canvas)
{
    // Adding half of C before dividing rounds halves up for non-negative v and the negative branch
    // mirrors it, e.g. v 3, S 1, C 2 gives 2 and v -3 gives -2; the products fit in 64 bits for
    // 32-bit coordinates and screens up to 7680.
    const std::int64_t half = canvas / 2;
    if (v >= 0) return (v * screen + half) / canvas;
    return -((half - v * screen) / canvas);
}

struct Span {
    std::int64_t start;
    std::int64_t length;
};

// One axis of a box: both edges scaled, the length at least 1, kept on the
// screen where rounding pushed it one pixel past the edge.
Span scale_span(std::int64_t start, std::int64_t length, std::int64_t screen, std::int64_t canvas)
{
    std::int64_t left = scale_coordinate(start, screen, canvas);
    const std::int64_t right = scale_coordinate(start + length, screen, canvas);
    std::int64_t size = right - left;
    // Any span shorter than 2 pixels, empty and inverted ones included, becomes 1 pixel wide.
    if (size < 2) size = 1;
    // E.g. start 1919, length 1, canvas 1920, screen 640: both edges round to 640, size becomes 1,
    // so left moves back to 639 and the pixel stays on screen.
    if (left + size > screen) left -= 1;
    size = std::min(size, screen);
    // A negative start is clamped to 0 without shortening the span.
    return {std::max<std::int64_t>(left, 0), size};
}

void write_placed(json::Writer& out, const Placed& p)
{
    out.begin_object();
    out.key("kind");
    out.string(name_of(p.kind));
    out.key("x");
    out.integer(p.x);
    out.key("y");
    out.integer(p.y);
    out.key("w");
    out.unsigned_integer(p.w);
    out.key("h");
    out.unsigned_integer(p.h);
    out.key("tail");
    if (p.tail) {
        out.begin_object();
        out.key("dx");
        out.integer(p.tail->dx);
        out.key("dy");
        out.integer(p.tail->dy);
        out.end_object();
    } else {
        out.null();
    }
    out.key("start_offset_ms");
    out.integer(p.start_offset_ms);
    out.key("end_offset_ms");
    out.integer(p.end_offset_ms);
    out.end_object();
}

} // namespace

// Any value other than bubble is written as note.
std::string_view name_of(BubbleKind kind) { return kind == BubbleKind::bubble ? "bubble" : "note"; }

std::optional<char> item_id_letter(std::string_view id)
{
    const auto dash = id.find('-');
    // dash < 2 demands at least one digit after S and dash + 2 < size at least one after the
    // letter; the first dash splits, so a second dash fails the digit test. E.g. S12-L3 gives L.
    if (dash == std::string_view::npos || dash < 2 || id.front() != 'S' || dash + 2 >= id.size()) return std::nullopt;
    const char letter = id[dash + 1];
    if (letter != 'L' && letter != 'N') return std::nullopt;
    if (!is_ascii_digits(id.substr(1, dash - 1)) || !is_ascii_digits(id.substr(dash + 2))) return std::nullopt;
    return letter;
}

bool valid_canvas_size(std::uint32_t w, std::uint32_t h)
{
    // Even sides keep the halving of the canvas in scale_coordinate exact.
    return w >= 16 && w <= 7680 && w % 2 == 0 && h >= 16 && h <= 4320 && h % 2 == 0;
}

std::vector<std::string> BubblesFile::validate() const
{
    std::vector<std::string> messages;
    // Every check runs even after an earlier one fails, so one call reports all problems.
    if (version != 1) messages.push_back(fmt::format("version は 1 でなければなりません: {}", version));
    if (!valid_canvas_size(canvas.w, canvas.h)) {
        messages.push_back(
            fmt::format("canvas が範囲外です(w は 16〜7680、h は 16〜4320 の偶数): {}x{}", canvas.w, canvas.h));
    }
    if (items.size() > max_bubble_items)
        messages.push_back(fmt::format("items が上限 {} 件を超えています: {} 件", max_bubble_items, items.size()));
    for (const auto& [id, placed] : items) check_item(id, placed, canvas, messages);
    return messages;
}

std::expected<ShownWindow, std::string> display_window(std::int64_t start_ms, std::int64_t end_ms,
                                                       const Placed* placement, std::int64_t duration_ms)
{
    if (placement) {
        start_ms = add_saturating(start_ms, placement->start_offset_ms);
        end_ms = add_saturating(end_ms, placement->end_offset_ms);
    }
    // Clamping comes after the offsets, so a window partly before 0 or past duration_ms is cut
    // rather than refused; e.g. 500 to 1500 with start offset -1000 becomes 0 to 1500.
    const std::int64_t start = std::clamp<std::int64_t>(start_ms, 0, duration_ms);
    const std::int64_t end = std::clamp<std::int64_t>(end_ms, 0, duration_ms);
    // A start equal to the end leaves an empty window and is refused.
    if (start < end) return ShownWindow{start, end};
    return std::unexpected(fmt::format("表示の開始 {} ms が終了 {} ms 以降になります", start, end));
}

Result<BubblesFile> scale_to_screen(const BubblesFile& file, std::uint32_t width, std::uint32_t height)
{
    if (!valid_canvas_size(width, height)) {
        return fail(ErrorKind::Invalid,
                    fmt::format("画面 {}x{} が範囲外です(w は 16〜7680、h は 16〜4320 の偶数)", width, height));
    }
    const std::int64_t cw = file.canvas.w;
    const std::int64_t ch = file.canvas.h;
    // Same proportions are checked by cross-multiplying, e.g. canvas 1920x1080 and screen 1280x720
    // both give 1382400.
    if (cw * height != ch * width) {
        return fail(ErrorKind::Invalid, fmt::format("bubbles.json の canvas {}x{} と画面 {}x{} の縦横比が違います",
                                                    cw, ch, width, height));
    }
    // Keeps the version, takes the screen as the new canvas and starts with no items.
    BubblesFile out{file.version, {width, height}, {}};
    for (const auto& [id, p] : file.items) {
        Placed scaled = p;
        const Span across = scale_span(p.x, p.w, width, cw);
        const Span down = scale_span(p.y, p.h, height, ch);
        scaled.x = static_cast<std::int32_t>(across.start);
        scaled.w = static_cast<std::uint32_t>(across.length);
        scaled.y = static_cast<std::int32_t>(down.start);
        scaled.h = static_cast<std::uint32_t>(down.length);
        // The tail offset is scaled as a single coordinate from the centre, not as a span.
        if (p.tail) {
            scaled.tail = Tail{static_cast<std::int32_t>(scale_coordinate(p.tail->dx, width, cw)),
                               static_cast<std::int32_t>(scale_coordinate(p.tail->dy, height, ch))};
        }
        // Source items arrive in key order, so the end is always the right hint.
        out.items.emplace_hint(out.items.end(), id, scaled);
    }
    return out;
}

Placements strip_item_offsets(const Placements& placements)
{
    Placements out = placements;
    for (auto& [id, p] : out) {
        p.start_offset_ms = 0;
        p.end_offset_ms = 0;
    }
    return out;
}

std::string bubbles_json_text(const BubblesFile& file)
{
    json::Writer out;
    out.begin_object();
    out.key("version");
    out.unsigned_integer(file.version);
    out.key("canvas");
    out.begin_object();
    out.key("w");
    out.unsigned_integer(file.canvas.w);
    out.key("h");
    out.unsigned_integer(file.canvas.h);
    out.end_object();
    out.key("items");
    out.begin_object();
    for (const auto& [id, placed] : file.items) {
        out.key(id);
        write_placed(out, placed);
    }
    out.end_object();
    out.end_object();
    // The single trailing line feed is added here, not by the writer.
    return out.take() + "\n";
}

Result<std::string> read_bubbles_text(const std::filesystem::path& path)
{
    // Errors from opening and from read_all, whose bound is max_bubbles_bytes, both become errors
    // through Error::from_io.
    auto file = platform::File::open_read_regular(path);
    if (!file) return fail(Error::from_io(file.error()));
    auto text = file->read_all(max_bubbles_bytes);
    if (!text) return fail(Error::from_io(text.error()));
    return std::move(*text);
}

} // namespace qrn
