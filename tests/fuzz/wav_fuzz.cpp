// The WAV reader of the mix and the take reader on arbitrary bytes.

#include "qrn-audio/voice_take.hpp"
#include "qrn-export/wavio.hpp"

#include "fuzz_input.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qrn::fuzz::ScratchFile file(".wav");
    const auto& path = file.write(data, size);
    // Like the mixer, measure first: a header can rightly announce an hour of
    // audio at 1 Hz, which is slow to convert but not a fault.
    const auto length = qrn::wav_length_48k(path);
    if (length && *length > 300'000) return 0;
    (void)qrn::read_wav_stereo_48k(path);
    (void)qrn::read_voice_take(path);
    return 0;
}
