/*
 * Builds the text of the concat lists from names the program chose, refusing any list that holds a
 * name outside the plain set, and names the per-cut work files. The still list turns frame offsets
 * into microsecond durations in integer arithmetic, so the same plan yields the same text every
 * time.
 */
#include "qrn-video/concat_lists.hpp"

#include "qrn-video/wide_int.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace qrn {

namespace {

bool plain_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

std::expected<void, Error> check_names(std::span<const std::string> names)
{
    // One bad name fails the whole list with an Internal error naming it; no partial list is
    // returned.
    for (const std::string& name : names)
        if (!is_plain_work_name(name))
            return fail(ErrorKind::Internal, fmt::format("内部の誤り: 一覧に入れられない名前です: {}", name));
    return {};
}

// "S.ffffff" of a span in microseconds (never negative here).
std::string seconds_text(Wide micros)
{
    // Example: 83333 µs splits into whole 0 and rest 83333, written "0.083333".
    const auto whole = static_cast<long long>(micros / 1'000'000);
    const auto rest = static_cast<long long>(micros % 1'000'000);
    return fmt::format("{}.{:06}", whole, rest);
}

} // namespace

std::string segment_file_name(std::size_t n) { return fmt::format("cut_{:04}.mp4", n); }

std::string overlay_list_name(std::size_t n) { return fmt::format("ovl_{:04}.txt", n); }

bool is_plain_work_name(std::string_view name)
{
    return !name.empty() && name.front() != '.' && std::ranges::all_of(name, plain_char);
}

Result<std::string> overlay_concat_list(std::span<const OverlayListEntry> entries, std::int64_t frame_count,
                                        std::uint32_t fps)
{
    std::vector<std::string> names;
    for (const OverlayListEntry& e : entries) names.push_back(e.file);
    if (auto checked = check_names(names); !checked) return fail(std::move(checked.error()));

    std::string text = "ffconcat version 1.0\n";
    if (entries.empty()) return text;
    const Wide rate = fps;
    // Boundary i is the moment still i starts, in µs. Inner ones sit half a frame before their
    // offset, rounded half up: offset 3 at 30 fps gives floor((12,000,000 + 60 − 2,000,000) / 120)
    // = 83333. The last is the cut's end, rounded: 90 frames at 30 fps give 3,000,000.
    const auto boundary = [&](std::size_t i) -> Wide {
        if (i == 0) return 0;
        if (i == entries.size()) return floor_div(Wide{2'000'000} * frame_count + rate, 2 * rate);
        return floor_div(Wide{4'000'000} * entries[i].offset + 2 * rate - 2'000'000, 4 * rate);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += fmt::format("file '{}'\noption framerate {}\nduration {}\n", entries[i].file, 2 * std::uint64_t{fps},
                            seconds_text(boundary(i + 1) - boundary(i)));
    }
    text += fmt::format("file '{}'\noption framerate {}\n", entries.back().file, 2 * std::uint64_t{fps});
    return text;
}

Result<std::string> segment_concat_list(std::span<const std::string> names)
{
    if (auto checked = check_names(names); !checked) return fail(std::move(checked.error()));
    std::string text;
    for (const std::string& name : names) text += fmt::format("file '{}'\n", name);
    return text;
}

} // namespace qrn
