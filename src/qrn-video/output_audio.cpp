/*
 * Checks a finished video's sound against the dialogue mix, streaming both sources. The mix is
 * summarised first; ffmpeg's decoded float samples then feed a DecodedScan built on that summary,
 * and the two are turned into alignment and length findings.
 */
#include "qrn-video/output_audio.hpp"

#include "qrn-audio/sound_asset.hpp"
#include "qrn-video/audio_check.hpp"
#include "qrn-video/tool_runner.hpp"

#include <fmt/format.h>

namespace qrn {

Result<ReferenceSummary> scan_reference_wav(const std::filesystem::path& mix)
{
    ReferenceScan scan;
    std::vector<float> mono;
    auto read = stream_wav_stereo_48k(mix, [&](std::span<const StereoFrame> frames) {
        mono.resize(frames.size());
        // Each chunk is reduced to mono into one buffer that is reused, so memory grows only with
        // the chunk size and not with the mix.
        for (std::size_t i = 0; i < frames.size(); ++i) mono[i] = (frames[i].left + frames[i].right) * 0.5f;
        scan.feed(mono);
    });
    if (!read) return fail(read.error().kind(), fmt::format("full_dialogue.wav を読めません: {}", read.error().to_string()));
    return std::move(scan).finish();
}

Result<OutputAudioCheck> check_output_audio(const std::string& ffmpeg, const std::filesystem::path& folder,
                                            std::string_view file, const std::filesystem::path& mix,
                                            std::int64_t frames, std::uint32_t fps)
{
    // The mix comes first, so that the decode keeps only the stretch the
    // comparison needs; a failure of the decode still takes precedence.
    auto reference = scan_reference_wav(mix);
    const ReferenceSummary nothing;
    // When the mix cannot be read, the decode still runs, against an empty summary, so that a
    // decode failure is the error reported.
    DecodedScan decoded(reference ? *reference : nothing);
    F32Stream bytes;
    auto decode = run_tool_streaming(ffmpeg, decode_audio_args(file), folder, [&](std::string_view piece) {
        bytes.feed(piece, [&](std::span<const float> samples) { decoded.feed(samples); });
    });
    if (!decode) return fail(std::move(decode.error()));
    if (!reference) return fail(std::move(reference.error()));

    OutputAudioCheck check;
    check.reference_silent = reference->silent;
    check.alignment = alignment_findings(*reference, decoded);
    check.length = check_av_length(frames, fps, decoded.length());
    return check;
}

} // namespace qrn
