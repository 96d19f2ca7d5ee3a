// Arbitrary bytes as an engine's audio_query reply: reading never crashes,
// and the query sent on reads back to itself with the parameters in place.

#include "qrn-engines/replies.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qrn::SynthParams params{{"speedScale", 1.25}, {"pitchScale", std::string("0.1")}, {"volumeScale", 2.0}};
    const auto query = qrn::query_with_params(text, params);
    if (!query) {
        (void)query.error().to_string();
        return 0;
    }
    const auto again = qrn::query_with_params(*query, params);
    if (!again || *again != *query) __builtin_trap();
    return 0;
}
