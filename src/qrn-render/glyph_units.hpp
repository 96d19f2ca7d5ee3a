#pragma once
// The units of layout: one per extended grapheme cluster of a shaped run, a
// cluster that got no glyph of its own joining the unit before it.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "qrn-render/shaping.hpp"

namespace qrn {

struct GlyphUnit {
    std::size_t begin = 0; // byte range of the unit's text in the run
    std::size_t end = 0;
    std::vector<std::size_t> glyphs; // indices into the shaped glyphs, in shaping order
};

// Byte offsets at which the text's extended grapheme clusters begin, then
// the text's length; just {0} for an empty text.
std::vector<std::size_t> grapheme_bounds(std::string_view text);

// Cuts a shaped run into units. The first cluster always starts a unit, so
// a non-empty text gives at least one.
std::vector<GlyphUnit> group_glyph_units(std::string_view text, std::span<const ShapedGlyph> glyphs);

} // namespace qrn
