// The checks of a render that do not encode:
// - the sound check over an hour of 48 kHz sound, both sides streamed in
//   pieces as ffmpeg and the WAV reader hand them over; reports the peak
//   resident memory, which stays near the ten-second window whatever the
//   length;
// - counting the frames of an encoded 1080p clip with ffprobe, with the
//   decoder on one thread and on every core (the real ffmpeg of the setup);
// - the frame plans of a long project.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "peak_memory.hpp"

#include "../tests/support/temp_dir.hpp"
#include "qrn-video/audio_check.hpp"
#include "qrn-video/frames.hpp"
#include "qrn-video/probe.hpp"
#include "qrn-video/tool_runner.hpp"

namespace {

// Speech-like bursts, three seconds over and over: a tone that comes and goes.
const std::vector<float>& cycle()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(3 * 48000);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i);
            const double gate = i < 2 * 48000 ? 1.0 : 0.0;
            out[i] = static_cast<float>(0.3 * gate * std::sin(2 * std::numbers::pi * 220.0 * t / 48000.0 + std::sin(t / 900.0)));
        }
        return out;
    }();
    return samples;
}

// The piece of the endless signal from `start`, moved later by `delay`.
void fill(std::vector<float>& piece, std::size_t start, std::size_t delay)
{
    const auto& c = cycle();
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = start + i < delay ? 0.0f : c[(start + i - delay) % c.size()];
}

void BM_SoundCheckOneHourStreamed(benchmark::State& state)
{
    constexpr std::size_t hour = 3600u * 48000u;
    constexpr std::size_t piece_size = 16384;
    std::vector<float> piece(piece_size);
    for (auto _ : state) {
        qrn::ReferenceScan reference;
        for (std::size_t at = 0; at < hour; at += piece_size) {
            fill(piece, at, 0);
            reference.feed(piece);
        }
        const qrn::ReferenceSummary summary = std::move(reference).finish();
        qrn::DecodedScan decoded(summary);
        for (std::size_t at = 0; at < hour; at += piece_size) {
            fill(piece, at, 1);
            decoded.feed(piece);
        }
        const auto findings = qrn::alignment_findings(summary, decoded);
        if (!findings.empty()) state.SkipWithError(findings.front().c_str());
    }
    state.counters["peak_rss_MiB"] = qrn::bench::peak_rss_bytes() / (1024.0 * 1024.0);
    state.counters["whole_buffers_MiB"] = 2.0 * hour * sizeof(float) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SoundCheckOneHourStreamed)->Unit(benchmark::kMillisecond)->Iterations(1);

const std::string ffmpeg = "/opt/quorvane-ffmpeg/bin/ffmpeg";
const std::string ffprobe = "/opt/quorvane-ffmpeg/bin/ffprobe";

// Ten seconds of a moving 1080p test pattern, made once per run.
const std::filesystem::path& clip_folder()
{
    static qrn::testing::TempDir folder;
    static const bool made = [] {
        return qrn::run_tool(ffmpeg,
                             {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-frames:v",
                              "300", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                              "clip.mp4"},
                             folder.path())
            .has_value();
    }();
    (void)made;
    return folder.path();
}

void count_frames(benchmark::State& state, bool all_cores)
{
    const auto& folder = clip_folder();
    const auto args = qrn::ffprobe_args_with_hash(
        "clip.mp4", all_cores ? qrn::DecoderThreads::every_core : qrn::DecoderThreads::one);
    for (auto _ : state) {
        const auto probe = qrn::run_tool_json(ffprobe, args, folder);
        if (!probe || probe->streams.empty() || probe->streams[0].nb_read_frames != "300") {
            state.SkipWithError(probe ? "unexpected frame count" : probe.error().to_string().c_str());
            break;
        }
    }
}

void BM_CountFrames1080pOneThread(benchmark::State& state) { count_frames(state, false); }
void BM_CountFrames1080pAllCores(benchmark::State& state) { count_frames(state, true); }
BENCHMARK(BM_CountFrames1080pOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountFrames1080pAllCores)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two thousand cuts of three seconds and five thousand items over them.
void BM_PlanCutFramesLongProject(benchmark::State& state)
{
    std::vector<qrn::CutSpan> spans;
    for (std::int64_t i = 0; i < 2000; ++i) spans.push_back({"S-C" + std::to_string(i), i * 3000, (i + 1) * 3000});
    std::vector<qrn::OverlayItem> items;
    for (std::int64_t i = 0; i < 5000; ++i)
        items.push_back({"S-L" + std::to_string(i), i * 1200, i * 1200 + 2500, static_cast<std::uint64_t>(i), i % 7 == 0});
    for (auto _ : state) benchmark::DoNotOptimize(qrn::plan_cut_frames(spans, items, 6'000'000, 30));
}
BENCHMARK(BM_PlanCutFramesLongProject)->Unit(benchmark::kMillisecond);

} // namespace
