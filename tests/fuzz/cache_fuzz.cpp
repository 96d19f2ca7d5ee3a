// Arbitrary bytes as cache.json: reading never crashes, and whatever reads
// writes back to a text that reads to the same record.

#include "qrn-build/cache_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = qrn::read_cache_file(text);
    if (!file) return 0;
    const auto again = qrn::read_cache_file(qrn::cache_file_json(*file));
    if (!again || !(*again == *file)) __builtin_trap();
    return 0;
}
