// The WAV reader of sound effects and music, as a whole asset too, and the
// take reader on arbitrary bytes.

#include "qrn-audio/sound_asset.hpp"
#include "qrn-audio/voice_take.hpp"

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
    (void)qrn::load_sound_asset(path, 300'000);
    (void)qrn::read_voice_take(path);
    return 0;
}
