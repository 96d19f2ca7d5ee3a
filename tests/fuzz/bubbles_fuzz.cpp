// Arbitrary bytes as bubbles.json: reading never crashes, whatever reads
// writes back to a text that reads to the same file, and a file that passes
// validation scales to any screen without fault.

#include "qrn-render/bubbles_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = qrn::parse_bubbles_json(text);
    if (!file) return 0;
    const auto again = qrn::parse_bubbles_json(qrn::bubbles_json_text(*file));
    if (!again || !(*again == *file)) __builtin_trap();
    for (const auto& [id, placed] : file->items) (void)qrn::display_window(-5, 5000, &placed, 10000);
    if (!file->validate().empty()) return 0;
    for (const auto& [w, h] : {std::pair{file->canvas.w, file->canvas.h}, {file->canvas.w / 2, file->canvas.h / 2},
                               {1280u, 720u}, {7680u, 4320u}}) {
        const auto scaled = qrn::scale_to_screen(*file, w, h);
        if (!scaled) continue;
        for (const auto& [id, p] : scaled->items) {
            const bool inside = p.x >= 0 && p.y >= 0 && p.w > 0 && p.h > 0 && std::int64_t{p.x} + p.w <= w &&
                                std::int64_t{p.y} + p.h <= h;
            if (!inside) __builtin_trap();
        }
    }
    return 0;
}
