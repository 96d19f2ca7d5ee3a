/*
 * Builds a SoundDecoder over a file or over bytes in memory for either codec, mapping each
 * reader's header into one SoundFormat. Both open paths hand their input to open_input, which
 * passes input errors through and then dispatches on the codec. read forwards to whichever reader
 * the variant holds, applying the frame limit up front only for WAV.
 */
#include "qrn-audio/sound_decoder.hpp"

#include "qrn-base/paths.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {

SoundCodec codec_by_extension(const std::filesystem::path& path)
{
    // The extension is compared as UTF-8, ignoring ASCII case: ".FLAC" gives FLAC, while ".wav" or
    // no extension gives WAV.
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
        // backed_frames is 0 here, so anything that sizes or measures by it gets nothing for a
        // FLAC file.
        const SoundFormat format{.codec = SoundCodec::Flac,
                                 .channels = info.channels,
                                 .sample_rate = info.sample_rate,
                                 .bits_per_sample = info.bits_per_sample,
                                 .kind = SampleKind::Int,
                                 .decodable = info.bits_per_sample >= 1 && info.bits_per_sample <= 32,
                                 .backed_frames = 0,
                                 .declared_frames = info.total_samples};
        return SoundDecoder(std::move(*reader), format);
    }
    auto reader = WavReader::open(std::move(*input));
    if (!reader) return fail(std::move(reader.error()));
    const WavFormat& f = reader->format();
    // Only the check of engine output reads a header of no channels.
    if (f.channels == 0) return fail(ErrorKind::Format, WAV_NO_CHANNELS_MESSAGE);
    const SoundFormat format{.codec = SoundCodec::Wav,
                             .channels = f.channels,
                             .sample_rate = f.sample_rate,
                             .bits_per_sample = f.bits_per_sample,
                             .kind = f.kind,
                             .decodable = f.decodable(),
                             .backed_frames = f.frames(),
                             .declared_frames = f.frames()};
    return SoundDecoder(std::move(*reader), format);
}

Result<void> SoundDecoder::read(const std::function<void(std::span<const float>)>& sink, std::uint64_t max_frames)
{
    // The FLAC reader applies max_frames itself while decoding, since its count is only known once
    // decoded.
    if (auto* flac = std::get_if<FlacReader>(&reader_)) return flac->read(sink, max_frames);
    // A WAV file's count is known before any sample is read.
    if (format_.backed_frames > max_frames) return fail(ErrorKind::Cancelled, FRAME_LIMIT_MESSAGE);
    return std::get<WavReader>(reader_).read(sink);
}

} // namespace qrn
