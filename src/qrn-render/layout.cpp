#include "qrn-render/layout.hpp"

#include <algorithm>
#include <cmath>

#include "qrn-base/text.hpp"
#include "qrn-render/glyph_units.hpp"
#include "qrn-render/pixels.hpp"
#include "qrn-render/shaping.hpp"

namespace qrn {

namespace {

bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

RunKind ascii_run_kind(std::string_view run)
{
    const bool number = run.size() <= 2 && is_ascii_digits(run);
    return number ? RunKind::TateChuYoko : RunKind::Sideways;
}

// The face's measures at one size, in pixels.
struct VerticalMetrics {
    float scale;
    float half;     // half a column
    float across;   // where a sideways baseline lies across the column
    float baseline; // where a tate-chu-yoko baseline lies down its em
};

VerticalMetrics vertical_metrics(const TextStyle& style)
{
    const auto& font = style.font;
    const float scale = style.font_size / static_cast<float>(font.units_per_em);
    const float half = style.font_size * 0.5f;
    const float body = static_cast<float>(font.ascender + font.descender) * scale;
    return {scale, half, half - body * 0.5f, (style.font_size + body) * 0.5f};
}

void append_upright(std::vector<LayoutUnit>& out, std::string_view run, std::span<const ShapedGlyph> glyphs,
                    const VerticalMetrics& m)
{
    for (const auto& group : group_glyph_units(run, glyphs)) {
        LayoutUnit unit{std::string(run.substr(group.begin, group.end - group.begin)), {}, 0};
        float pen = 0;
        float length = 0;
        for (const std::size_t i : group.glyphs) {
            const auto& g = glyphs[i];
            unit.glyphs.push_back({RunKind::Upright, 1, static_cast<float>(g.x_offset) * m.scale + m.half,
                                   -m.scale * (pen + static_cast<float>(g.y_offset)), g.glyph_id});
            pen += static_cast<float>(g.y_advance);
            length += std::fabs(static_cast<float>(g.y_advance));
        }
        unit.advance = length * m.scale;
        out.push_back(std::move(unit));
    }
}

void append_sideways(std::vector<LayoutUnit>& out, std::string_view run, std::span<const ShapedGlyph> glyphs,
                     const VerticalMetrics& m)
{
    for (const auto& group : group_glyph_units(run, glyphs)) {
        LayoutUnit unit{std::string(run.substr(group.begin, group.end - group.begin)), {}, 0};
        float pen = 0;
        for (const std::size_t i : group.glyphs) {
            const auto& g = glyphs[i];
            unit.glyphs.push_back(
                {RunKind::Sideways, 1, m.across, (pen + static_cast<float>(g.x_offset)) * m.scale, g.glyph_id});
            pen += static_cast<float>(g.x_advance);
        }
        unit.advance = pen * m.scale;
        out.push_back(std::move(unit));
    }
}

// The whole number is one unit, one em long, squeezed across to one em when
// it is wider and centred both ways.
void append_tate_chu_yoko(std::vector<LayoutUnit>& out, std::string_view run, std::span<const ShapedGlyph> glyphs,
                          const VerticalMetrics& m, float font_size)
{
    float total = 0;
    for (const auto& g : glyphs) total += static_cast<float>(g.x_advance);
    const float width = total * m.scale;
    const float squeeze = width > 0 && font_size / width < 1 ? font_size / width : 1;
    const float start = (font_size - squeeze * width) * 0.5f;
    LayoutUnit unit{std::string(run), {}, font_size};
    float pen = 0;
    for (const auto& g : glyphs) {
        unit.glyphs.push_back({RunKind::TateChuYoko, squeeze,
                               (pen + static_cast<float>(g.x_offset)) * m.scale * squeeze + start, m.baseline,
                               g.glyph_id});
        pen += static_cast<float>(g.x_advance);
    }
    out.push_back(std::move(unit));
}

} // namespace

std::vector<TextRun> split_runs(std::string_view text)
{
    std::vector<TextRun> runs;
    std::size_t start = 0;
    while (start < text.size()) {
        const bool ascii = is_printable_ascii(static_cast<unsigned char>(text[start]));
        std::size_t end = start;
        while (end < text.size() && is_printable_ascii(static_cast<unsigned char>(text[end])) == ascii) ++end;
        const RunKind kind = ascii ? ascii_run_kind(text.substr(start, end - start)) : RunKind::Upright;
        runs.push_back({kind, start, end});
        start = end;
    }
    return runs;
}

std::vector<LayoutUnit> layout_vertical(const TextStyle& style, std::string_view text)
{
    Shaper shaper(style.font);
    const auto upright_features = vertical_features(style.font.vertical_feature);
    const auto metrics = vertical_metrics(style);
    std::vector<LayoutUnit> units;
    for (const auto& run : split_runs(text)) {
        const auto run_text = text.substr(run.begin, run.end - run.begin);
        switch (run.kind) {
        case RunKind::Upright:
            append_upright(units, run_text, shaper.shape(run_text, ShapeDirection::TopToBottom, upright_features),
                           metrics);
            break;
        case RunKind::Sideways:
            append_sideways(units, run_text, shaper.shape(run_text, ShapeDirection::LeftToRight), metrics);
            break;
        case RunKind::TateChuYoko:
            append_tate_chu_yoko(units, run_text, shaper.shape(run_text, ShapeDirection::LeftToRight), metrics,
                                 style.font_size);
            break;
        }
    }
    return units;
}

ColumnLayout layout_columns(const TextStyle& style, std::string_view text, float column_limit)
{
    ColumnLayout layout;
    layout.units = layout_vertical(style, text);
    layout.columns = line_spans(layout.units, break_lines(kinsoku_unit_flags(layout.units), column_limit));
    const auto n = layout.columns.size();
    if (n > 0) {
        layout.width = static_cast<float>(n) * style.font_size +
                       static_cast<float>(n - 1) * style.font_size * style.line_spacing;
    }
    for (const auto& column : layout.columns) layout.height = std::max(layout.height, column.extent);
    return layout;
}

bool text_fits_box(const TextStyle& style, std::string_view text, std::uint32_t box_width, std::uint32_t box_height)
{
    const std::uint64_t p = std::uint64_t{style.padding} * 2;
    if (box_width <= p || box_height <= p) return false;
    const auto inner_width = static_cast<float>(box_width - p);
    const auto inner_height = static_cast<float>(box_height - p);
    const auto layout = layout_columns(style, text, inner_height);
    if (!(layout.width <= inner_width + FIT_TOLERANCE)) return false;
    return std::ranges::all_of(layout.columns,
                               [&](const LineSpan& column) { return column.extent <= inner_height + FIT_TOLERANCE; });
}

BoxSize measure_text_box(const TextStyle& style, std::string_view text)
{
    const auto layout = layout_columns(style, text, static_cast<float>(style.max_height));
    const std::uint64_t p = std::uint64_t{style.padding} * 2;
    if (layout.columns.empty()) {
        const auto side = add_size(p, ceil_to_size(style.font_size));
        return {side, side};
    }
    return {add_size(p, ceil_to_size(layout.width)), add_size(p, ceil_to_size(layout.height))};
}

} // namespace qrn
