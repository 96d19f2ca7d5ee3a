#pragma once
// Values of the built-in configuration that name things of the system.

namespace qrn::platform {

// The font the built-in configuration names: the system's Japanese font. A
// macro, so that the built-in configuration's text can be joined with it at
// compile time.
#ifdef _WIN32
#define QRN_DEFAULT_FONT_PATH "C:\\Windows\\Fonts\\YuGothM.ttc"
#else
#define QRN_DEFAULT_FONT_PATH "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
#endif

inline constexpr const char* DEFAULT_FONT_PATH = QRN_DEFAULT_FONT_PATH;

} // namespace qrn::platform
