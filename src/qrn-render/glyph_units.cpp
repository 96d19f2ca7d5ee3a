#include "qrn-render/glyph_units.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "qrn-base/reuse_pool.hpp"
#include "qrn-base/text.hpp"

namespace qrn {

namespace {

// A break iterator serves one text at a time; they are kept for reuse.
using BreakerPool = ReusePool<int, icu::BreakIterator>;

BreakerPool::Lease character_breaks()
{
    static BreakerPool pool;
    return pool.take(0, [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    });
}

// Without the segmenter each code point stands alone.
std::vector<std::size_t> code_point_bounds(std::string_view text)
{
    std::vector<std::size_t> bounds;
    for (std::size_t pos = 0; pos < text.size();) {
        bounds.push_back(pos);
        const auto cp = decode_utf8(text, pos);
        pos += cp ? cp->length : 1;
    }
    bounds.push_back(text.size());
    return bounds;
}

} // namespace

std::vector<std::size_t> grapheme_bounds(std::string_view text)
{
    if (text.empty()) return {0};
    const auto lease = character_breaks();
    icu::BreakIterator* breaks = lease.get();
    if (breaks == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) return code_point_bounds(text);
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        return code_point_bounds(text);
    }
    breaks->setText(utext, status);
    std::vector<std::size_t> bounds;
    if (U_SUCCESS(status)) {
        for (int32_t pos = breaks->first(); pos != icu::BreakIterator::DONE; pos = breaks->next())
            bounds.push_back(static_cast<std::size_t>(pos));
    }
    // The iterator keeps a shallow copy that points into `text`; it is
    // given a new text before every use, so that copy is never read again.
    utext_close(utext);
    if (bounds.size() < 2 || bounds.front() != 0 || bounds.back() != text.size()) return code_point_bounds(text);
    return bounds;
}

std::vector<GlyphUnit> group_glyph_units(std::string_view text, std::span<const ShapedGlyph> glyphs)
{
    const auto bounds = grapheme_bounds(text);
    const std::size_t clusters = bounds.size() - 1;
    // The glyphs of each grapheme cluster, in shaping order.
    std::vector<std::vector<std::size_t>> cluster_glyphs(clusters);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto after = std::upper_bound(bounds.begin(), bounds.begin() + static_cast<std::ptrdiff_t>(clusters),
                                            std::size_t{glyphs[i].cluster});
        const auto cluster = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - bounds.begin() - 1, 0));
        cluster_glyphs[cluster].push_back(i);
    }
    std::vector<GlyphUnit> units;
    for (std::size_t c = 0; c < clusters; ++c) {
        if (units.empty() || !cluster_glyphs[c].empty()) {
            units.push_back({bounds[c], bounds[c + 1], std::move(cluster_glyphs[c])});
            continue;
        }
        units.back().end = bounds[c + 1];
    }
    return units;
}

} // namespace qrn

