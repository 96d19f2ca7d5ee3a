#pragma once
// PNG encoding of straight RGBA images, at a fast compression level: a
// render writes many full-screen frames.

#include <string>

#include "qrn-base/error.hpp"
#include "qrn-render/canvas.hpp"

namespace qrn {

// The PNG file's bytes; an empty image or an encoder failure is an error.
Result<std::string> encode_png(const RgbaImage& image);

} // namespace qrn
