// Arbitrary bytes as ffprobe's output: reading never crashes, and whatever
// reads goes through every check that looks at a description.

#include "qrn-video/file_checks.hpp"
#include "qrn-video/frames.hpp"
#include "qrn-video/probe.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto probe = qrn::parse_probe(text);
    if (!probe) {
        (void)probe.error().to_string();
        return 0;
    }
    (void)qrn::verify_cut(*probe, 90, 30);
    (void)qrn::verify_output(*probe, 1920, 1080, 30, 900);
    const qrn::CutRecord cuts[] = {{"cut_0001.mp4", *probe}, {"cut_0002.mp4", *probe}};
    // A cut with a video stream always agrees with itself.
    const auto findings = qrn::verify_cuts_consistent(cuts);
    if (!qrn::video_streams(probe->streams).empty() && !findings.empty()) __builtin_trap();
    for (const qrn::Stream& stream : probe->streams) {
        (void)qrn::material_color_params(stream);
        if (stream.duration_ts && stream.time_base) (void)qrn::duration_frames(*stream.duration_ts, *stream.time_base, 120);
    }
    return 0;
}
