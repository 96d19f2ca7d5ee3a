#pragma once
// The two small enumerations that the configuration and the script share.
// Their names are the words written in the configuration and in scripts.

#include <optional>
#include <string_view>

namespace qrn {

// How a cut's material fills the frame.
enum class Fit { contain, cover };

// How dialogue lines are shown: vertical text in bubbles, or subtitles.
enum class RenderStyle { bubble, subtitle };

constexpr std::string_view name_of(Fit fit) { return fit == Fit::contain ? "contain" : "cover"; }

constexpr std::string_view name_of(RenderStyle style)
{
    return style == RenderStyle::bubble ? "bubble" : "subtitle";
}

// Exact, case-sensitive names; anything else is no value.
constexpr std::optional<Fit> fit_from_name(std::string_view name)
{
    if (name == "contain") return Fit::contain;
    if (name == "cover") return Fit::cover;
    return std::nullopt;
}

constexpr std::optional<RenderStyle> render_style_from_name(std::string_view name)
{
    if (name == "bubble") return RenderStyle::bubble;
    if (name == "subtitle") return RenderStyle::subtitle;
    return std::nullopt;
}

} // namespace qrn
