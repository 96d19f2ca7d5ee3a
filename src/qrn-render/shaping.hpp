#pragma once
// Shaping with the face's immutable shaper objects: every layout call gets
// its own buffer, so calls may run on any number of threads at once.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <hb.h>

#include "qrn-render/font.hpp"

namespace qrn {

struct ShapingFace {
    ShapingFace(std::shared_ptr<const std::string> bytes, std::uint32_t index, std::uint16_t units_per_em);
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;
    ~ShapingFace();

    std::shared_ptr<const std::string> data; // the blob below reads these bytes
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr; // scaled to design units
};

// One glyph of a shaped run, in design units; `cluster` is the byte offset
// in the run's text of the character it came from.
struct ShapedGlyph {
    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;
    std::int32_t x_advance = 0;
    std::int32_t y_advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
};

enum class ShapeDirection { LeftToRight, TopToBottom };

class Shaper {
public:
    // Stops the program when the face was never loaded: a broken invariant.
    explicit Shaper(const FontFace& font);
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;
    ~Shaper();

    // Script and language are guessed from the text; `features` come on top
    // of the shaper's defaults for the direction.
    std::vector<ShapedGlyph> shape(std::string_view text, ShapeDirection direction,
                                   std::span<const hb_feature_t> features = {});

private:
    const ShapingFace& face_;
    hb_buffer_t* buffer_;
};

// The features of upright vertical runs: `vert`, or `vrt2` with `vert` off.
std::vector<hb_feature_t> vertical_features(VerticalFeature feature);

} // namespace qrn
