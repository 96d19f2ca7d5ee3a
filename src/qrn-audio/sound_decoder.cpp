#include "qrn-audio/sound_decoder.hpp"

#include "qrn-base/paths.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {

SoundCodec codec_by_extension(const std::filesystem::path& path)
{
    return equal_ignoring_ascii_case(path_to_utf8(path.extension()), ".flac") ? SoundCodec::Flac : SoundCodec::Wav;
}

Result<SoundDecoder> SoundDecoder::open(const std::filesystem::path& path, SoundCodec codec)
{
    return open_input(InputFile::open(path), codec);
}

Result<SoundDecoder> SoundDecoder::open_bytes(std::string_view bytes, SoundCodec codec)
{
    return open_input(InputFile::from_bytes(bytes), codec);
}

Result<SoundDecoder> SoundDecoder::open_input(Result<InputFile> input, SoundCodec codec)
{
    if (!input) return fail(std::move(input.error()));
    if (codec == SoundCodec::Flac) {
        auto reader = FlacReader::open(std::move(*input));
        if (!reader) return fail(std::move(reader.error()));
        const FlacInfo& info = reader->info();
        const SoundFormat format{SoundCodec::Flac, info.channels, info.sample_rate, info.bits_per_sample,
                                 SampleKind::Int, info.bits_per_sample >= 1 && info.bits_per_sample <= 32, 0};
        return SoundDecoder(std::move(*reader), format);
    }
    auto reader = WavReader::open(std::move(*input));
    if (!reader) return fail(std::move(reader.error()));
    const WavFormat& f = reader->format();
    const SoundFormat format{SoundCodec::Wav, f.channels,   f.sample_rate, f.bits_per_sample,
                             f.kind,          f.decodable(), f.frames()};
    return SoundDecoder(std::move(*reader), format);
}

Result<void> SoundDecoder::read(const std::function<void(std::span<const float>)>& sink)
{
    return std::visit([&](auto& reader) { return reader.read(sink); }, reader_);
}

} // namespace qrn
