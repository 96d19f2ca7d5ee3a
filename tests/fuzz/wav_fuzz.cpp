// The WAV reader of sound effects and music, as a whole asset too, and the
// take reader on arbitrary bytes, from the file and from memory alike.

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
    qrn::fuzz::expect_same_take(qrn::read_voice_take(path),
                                qrn::decode_voice_take({reinterpret_cast<const char*>(data), size}, qrn::SoundCodec::Wav));
    return 0;
}
