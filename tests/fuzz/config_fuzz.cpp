// Arbitrary bytes as a configuration file: loading and validation must give
// a Config or an error text, never a crash, and every text must be UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qrn-base/text.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-config/config_validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto loaded = qrn::load_config_text(bytes);
    if (!loaded) {
        const std::string text = loaded.error().to_string();
        if (text.empty() || !qrn::is_valid_utf8(text)) __builtin_trap();
        return 0;
    }
    for (const std::string& problem : qrn::validate_config(*loaded))
        if (!qrn::is_valid_utf8(problem)) __builtin_trap();
    (void)qrn::check_subtitle_padding(loaded->render);
    (void)qrn::parse_hex_color(loaded->render.background);
    return 0;
}
