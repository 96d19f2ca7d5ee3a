// Arbitrary bytes as an engine's /speakers reply, read both ways: reading
// never crashes, and every speaker's fallback style is one of its styles.

#include "qrn-engines/replies.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto cache = qrn::parse_speakers_reply(text)) {
        for (const auto& [name, styles] : *cache)
            if (!styles.empty() && !styles.ids.contains(styles.first)) __builtin_trap();
    } else {
        (void)cache.error().to_string();
    }
    const auto names = qrn::parse_xtts_speakers_reply(text);
    if (names.has_value() != qrn::parse_speakers_reply(text).has_value()) __builtin_trap();
    return 0;
}
