// The FLAC decoder and the take reader on arbitrary bytes, from the file and
// from memory alike.

#include "qrn-audio/flac_reader.hpp"
#include "qrn-audio/voice_take.hpp"

#include "fuzz_input.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qrn::fuzz::ScratchFile file(".flac");
    const auto& path = file.write(data, size);
    auto reader = qrn::FlacReader::open(path);
    if (!reader) return 0;
    // Decode everything without keeping it: a few bytes of constant frames
    // can rightly hold hours of audio.
    std::size_t samples = 0;
    (void)reader->read([&](std::span<const float> piece) { samples += piece.size(); });

    // The whole take reader where the stream announces a modest length.
    const qrn::FlacInfo& info = reader->info();
    if (info.total_samples != 0 && info.sample_rate != 0 &&
        info.total_samples * 48000 / info.sample_rate <= 300'000) {
        qrn::fuzz::expect_same_take(
            qrn::read_voice_take(path),
            qrn::decode_voice_take({reinterpret_cast<const char*>(data), size}, qrn::SoundCodec::Flac));
    }
    return 0;
}
