#include "qrn-render/png.hpp"

#include <gtest/gtest.h>

namespace qrn {
namespace {

std::uint32_t big_endian(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(Png, HeaderOfAnRgbaImage)
{
    RgbaImage image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0x80)};
    const auto png = encode_png(image);
    ASSERT_TRUE(png) << png.error().to_string();
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(*png, 16), 3u);
    EXPECT_EQ(big_endian(*png, 20), 2u);
    EXPECT_EQ((*png)[24], 8);  // bits per channel
    EXPECT_EQ((*png)[25], 6);  // colour with alpha
    EXPECT_EQ(png->substr(png->size() - 8, 4), "IEND");
}

TEST(Png, RefusesAnEmptyOrShortImage)
{
    EXPECT_FALSE(encode_png(RgbaImage{}));
    EXPECT_FALSE(encode_png(RgbaImage{2, 2, std::vector<std::uint8_t>(15, 0)}));
}

} // namespace
} // namespace qrn
