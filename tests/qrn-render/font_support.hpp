#pragma once
// The fonts of the text tests: the real Japanese faces installed by the
// setup, a Latin face without vertical data, and the small subsets and
// damaged files under fixtures/fonts.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "qrn-render/font.hpp"
#include "../support/built_paths.hpp"

namespace qrn::testing {

// The system's fonts folder; the Windows build's tests run under Wine, which
// shows the Unix root as drive Z:.
#ifdef _WIN32
#define QRN_TEST_FONTS "Z:/usr/share/fonts/"
#else
#define QRN_TEST_FONTS "/usr/share/fonts/"
#endif

// CFF outlines, a collection of ten faces, `vrt2`.
inline const std::filesystem::path NOTO_CJK = QRN_TEST_FONTS "opentype/noto/NotoSansCJK-Regular.ttc";
// TrueType outlines, `vert` without `vrt2`.
inline const std::filesystem::path IPAEX_GOTHIC = QRN_TEST_FONTS "opentype/ipaexfont-gothic/ipaexg.ttf";
// No vertical metrics.
inline const std::filesystem::path DEJAVU_SANS = QRN_TEST_FONTS "truetype/dejavu/DejaVuSans.ttf";

inline std::filesystem::path font_fixture(const std::string& name)
{
    return std::filesystem::path(built::fixtures) / "fonts" / name;
}

// Loaded once per test program; a failure fails every test that uses it.
inline const FontFace& loaded(const std::filesystem::path& path)
{
    static std::map<std::filesystem::path, FontFace> faces;
    static std::mutex lock;
    std::scoped_lock guard(lock);
    auto it = faces.find(path);
    if (it == faces.end()) {
        auto font = load_font_file(path, 0);
        if (!font) {
            ADD_FAILURE() << font.error().to_string();
            std::abort();
        }
        it = faces.emplace(path, std::move(*font)).first;
    }
    return it->second;
}

inline const FontFace& noto() { return loaded(NOTO_CJK); }
inline const FontFace& ipaex() { return loaded(IPAEX_GOTHIC); }

} // namespace qrn::testing
