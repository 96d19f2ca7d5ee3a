/*
 * Maps directive words to sections by a fixed table; the first prefix that matches wins, and the
 * word's length marks where the directive's own text begins.
 */
#include "qrn-script/directives.hpp"

#include <array>
#include <utility>

namespace qrn {

namespace {

// First match wins, so the order is part of the format.
constexpr std::array<std::pair<std::string_view, Section>, 5> directives{{
    {"@scene", Section::scene},
    {"@pause", Section::pause},
    {"@asset", Section::asset},
    {"@cast", Section::cast},
    {"@script", Section::script},
}};

} // namespace

std::optional<Section> directive_section(std::string_view trimmed_line)
{
    for (const auto& [word, section] : directives)
        if (trimmed_line.starts_with(word)) return section;
    return std::nullopt;
}

std::size_t directive_length(Section section)
{
    for (const auto& [word, known] : directives)
        if (known == section) return word.size();
    // Section::none has no directive word, so its length is 0.
    return 0;
}

} // namespace qrn
