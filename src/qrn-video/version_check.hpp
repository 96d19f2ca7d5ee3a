#pragma once
// Whether an ffmpeg or ffprobe is new enough, from the first line of what it
// prints for -version: release 6 or later, or a dated development build from
// 2023 on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

inline constexpr std::uint32_t MIN_TOOL_BUILD_YEAR = 2023;
inline constexpr std::uint32_t MIN_TOOL_MAJOR = 6;

struct VersionVerdict {
    enum class Kind { Accepted, TooOld, Unreadable };
    Kind kind = Kind::Accepted;
    // What to tell the user; empty when accepted.
    std::string message;

    friend bool operator==(const VersionVerdict&, const VersionVerdict&) = default;
};

VersionVerdict check_tool_version(std::string_view tool, std::string_view line);
VersionVerdict check_ffmpeg_version(std::string_view line);
VersionVerdict check_ffprobe_version(std::string_view line);

// The day of a build token "YYYY-MM-DD-git-…" when it has that shape and
// names a real date; its year.
std::optional<std::uint32_t> parse_build_day(std::string_view token);

} // namespace qrn
