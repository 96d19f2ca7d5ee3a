#include "qrn-video/version_check.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

#include <fmt/format.h>

namespace qrn {

namespace {

bool leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month)
{
    constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

// The major release of "[n]X.Y[.Z][-…]".
std::optional<std::uint32_t> parse_release_major(std::string_view token)
{
    if (token.starts_with('n')) token.remove_prefix(1);
    token = token.substr(0, token.find('-'));
    const auto parts = split(token, '.');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    for (std::string_view part : parts)
        if (!is_ascii_digits(part)) return std::nullopt;
    return parse_u32_digits(parts[0]);
}

// The first run of non-white-space characters of the text.
std::string_view first_word(std::string_view text)
{
    text = trim_start(text);
    const auto end = find_white_space(text);
    return end ? text.substr(0, end->pos) : text;
}

VersionVerdict too_old(std::string_view tool, std::string_view token, const std::string& requirement)
{
    return {VersionVerdict::Kind::TooOld, fmt::format("{} が古すぎます({})。{}が必要です", tool, token, requirement)};
}

} // namespace

std::optional<std::uint32_t> parse_build_day(std::string_view token)
{
    if (token.size() < 16 || token[4] != '-' || token[7] != '-' || token.substr(10, 5) != "-git-") return std::nullopt;
    const auto year = parse_u32_digits(token.substr(0, 4));
    const auto month = parse_u32_digits(token.substr(5, 2));
    const auto day = parse_u32_digits(token.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    return year;
}

VersionVerdict check_tool_version(std::string_view tool, std::string_view line)
{
    const auto unreadable = [&] {
        return VersionVerdict{VersionVerdict::Kind::Unreadable, fmt::format("{} の版を読み取れません: {}", tool, line)};
    };
    const std::string prefix = fmt::format("{} version ", tool);
    const std::string_view trimmed = trim(line);
    if (!trimmed.starts_with(prefix)) return unreadable();
    const std::string_view token = first_word(trimmed.substr(prefix.size()));

    if (const auto year = parse_build_day(token)) {
        if (*year >= MIN_TOOL_BUILD_YEAR) return {};
        return too_old(tool, token, fmt::format("{} 年以降のビルド", MIN_TOOL_BUILD_YEAR));
    }
    const auto major = parse_release_major(token);
    if (!major) return unreadable();
    if (*major >= MIN_TOOL_MAJOR) return {};
    return too_old(tool, token, fmt::format("{} 以上の版", MIN_TOOL_MAJOR));
}

VersionVerdict check_ffmpeg_version(std::string_view line) { return check_tool_version("ffmpeg", line); }

VersionVerdict check_ffprobe_version(std::string_view line) { return check_tool_version("ffprobe", line); }

} // namespace qrn
