#include "qrn-render/png.hpp"

#include <csetjmp>
#include <vector>

#include <png.h>

namespace qrn {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    try {
        out->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        png_error(png, "out of memory"); // no exception may cross the encoder
    }
}

void no_flush(png_structp) {}

// The encoder reports its errors by a long jump back here, so nothing
// between the jump's two ends may own memory: the rows and the output live
// with the caller.
bool write_png(png_structp png, png_infop info, const RgbaImage& image, png_bytep* rows, std::string* out)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_bytes, no_flush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

} // namespace

Result<std::string> encode_png(const RgbaImage& image)
{
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() != row_bytes * image.height)
        return fail(ErrorKind::Invalid, "PNG にする画像が空です");
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + row_bytes * y);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::string out;
    const bool written = info != nullptr && write_png(png, info, image, rows.data(), &out);
    png_destroy_write_struct(&png, &info);
    if (!written) return fail(ErrorKind::Internal, "PNG を作れません");
    return out;
}

} // namespace qrn
