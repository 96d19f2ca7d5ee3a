#pragma once
// The Japanese face every text benchmark draws with, loaded once.

#include <cstdio>
#include <cstdlib>

#include "qrn-render/font.hpp"

namespace qrn::bench {

inline const FontFace& font()
{
    static const FontFace face = [] {
        auto loaded = load_font_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().to_string().c_str());
            std::abort();
        }
        return *loaded;
    }();
    return face;
}

} // namespace qrn::bench
