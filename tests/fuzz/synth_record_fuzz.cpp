// Arbitrary bytes as synth.json: reading never crashes, and whatever reads
// writes back to a text that reads to the same record and is written the
// same way again.

#include "qrn-build/synth_record.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = qrn::read_synth_record(text);
    if (!record) return 0;
    const std::string written = qrn::synth_record_json(*record);
    const auto again = qrn::read_synth_record(written);
    if (!again || !(*again == *record) || qrn::synth_record_json(*again) != written) __builtin_trap();
    return 0;
}
