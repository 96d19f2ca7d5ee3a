#include "qrn-export/srt.hpp"

#include "qrn-base/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>
#include <vector>

namespace qrn {

namespace {

bool only_white_space(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (!cp || !is_white_space(cp->value)) return false;
        pos += cp->length;
    }
    return true;
}

// Line feeds only, none at the end, and no empty line (which would end the
// cue): a blank piece becomes one space.
std::string cue_text(std::string_view text)
{
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            unified += text[i];
        } else {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    while (!unified.empty() && unified.back() == '\n') unified.pop_back();

    std::string out;
    out.reserve(unified.size());
    const auto pieces = split(unified, '\n');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += '\n';
        if (only_white_space(pieces[i])) out += ' ';
        else out += pieces[i];
    }
    return out;
}

} // namespace

std::string srt_time(std::int64_t ms)
{
    return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms % 3'600'000 / 60'000, ms % 60'000 / 1'000,
                       ms % 1'000);
}

std::string write_srt(std::span<const PlacedLine> lines)
{
    std::vector<const PlacedLine*> ordered;
    ordered.reserve(lines.size());
    for (const PlacedLine& line : lines) ordered.push_back(&line);
    std::ranges::sort(ordered, [](const PlacedLine* a, const PlacedLine* b) {
        return a->start != b->start ? a->start < b->start : a->item_index < b->item_index;
    });

    std::string out;
    std::size_t number = 0;
    for (const PlacedLine* line : ordered) {
        const std::int64_t start = std::max<std::int64_t>(samples_to_ms_floor(line->start), 0);
        const std::int64_t end = std::max<std::int64_t>(samples_to_ms_ceil(line->end), 0);
        out += fmt::format("{}\n{} --> {}\n{}\n\n", ++number, srt_time(start), srt_time(end), cue_text(line->text));
    }
    return out;
}

} // namespace qrn
