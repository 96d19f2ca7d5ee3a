// Arbitrary bytes as the XTTS server's settings: reading never crashes, the
// settings sent back read back to themselves, and the baseline (the
// settings without parameters) stays what the server gave.

#include "qrn-engines/replies.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto baseline = qrn::compact_json(text);
    if (!baseline) {
        (void)baseline.error().to_string();
        return 0;
    }
    if (qrn::settings_with_params(*baseline, {}) != baseline) __builtin_trap();
    const qrn::SynthParams params{{"temperature", 0.7}, {"speed", std::string("fast")}};
    const auto settings = qrn::settings_with_params(*baseline, params);
    if (!settings || qrn::settings_with_params(*settings, params) != settings) __builtin_trap();
    return 0;
}
