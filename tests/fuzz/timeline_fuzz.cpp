// Arbitrary bytes as timeline.json: reading never crashes, and whatever
// loads writes back to a text that loads to the same timeline.

#include "qrn-timeline/timeline.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto timeline = qrn::Timeline::from_json(text);
    if (!timeline) {
        (void)timeline.error().to_string();
        return 0;
    }
    const auto again = qrn::Timeline::from_json(timeline->to_json());
    if (!again || !(*again == *timeline)) __builtin_trap();
    return 0;
}
