// The render of a one-minute 1920 x 1080 video at 30 frames a second: six
// cuts of still pictures (10 s each) with twelve speech bubbles, the built-in
// preset and crf, timed in alternating rounds against what its users would
// run instead:
// - render with render.jobs 1 and with 4;
// - the one-command ffmpeg peer: the stills scaled, padded, looped and
//   concatenated, the same overlay PNGs laid on with enable='between(n,a,b)',
//   the mix encoded as AAC and muxed in the same run, libx264 with the same
//   preset and crf on every core (it is handed the overlay images that the
//   render drew);
// - the bare re-encode of the rendered output.mp4's video, the floor.
// Each round runs the four in this order; reported are every round's times
// with the load average before it, then the medians and the ratios of the
// medians (goals: render at most 1.2 times the peer at jobs 4 and 1.9 times
// at jobs 1). Each round then times, alone, the parts of a jobs 4 render that
// no overlap can hide: the cut encodes with their thread count and nothing
// beside them, and the probe of the finished output; with the render's own
// preparation, join and mux they give its floor on this machine.
// QRN_BENCH_ROUNDS sets the rounds (3 by default). The project is
// made in a folder of its own (QRN_BENCH_DIR, else the system's temporary
// folder); QRN_BENCH_KEEP=1 keeps it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../tests/support/built_project.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-base/reporter.hpp"
#include "qrn-cli/render.hpp"
#include "qrn-cli/runlog.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-video/command_lines.hpp"
#include "qrn-video/concat_lists.hpp"
#include "qrn-video/overlay_images.hpp"
#include "qrn-video/render_preparation.hpp"
#include "qrn-video/segment_encoding.hpp"
#include "qrn-video/tool_runner.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qrn;
using namespace qrn::testing;

constexpr int CUTS = 6;
constexpr std::int64_t CUT_MS = 10'000;
constexpr std::int64_t TOTAL_MS = CUTS * CUT_MS;

fs::path bench_root()
{
    const char* chosen = std::getenv("QRN_BENCH_DIR");
    return fs::path(chosen ? chosen : fs::temp_directory_path().string()) / "quorvane-render-bench";
}

Timeline bench_timeline()
{
    std::vector<SceneEntry> scenes;
    std::vector<LineEntry> lines;
    for (int s = 0; s < 2; ++s) {
        const std::string scene = fmt::format("S{:02}", s + 1);
        SceneEntry entry{scene, "場面", static_cast<std::uint64_t>(s + 1), false, s * 3 * CUT_MS, (s + 1) * 3 * CUT_MS,
                         {}, {}, std::nullopt};
        for (int c = 0; c < 3; ++c) {
            const std::int64_t start = (s * 3 + c) * CUT_MS;
            entry.cuts.push_back({fmt::format("{}-C{:02}", scene, c + 1), start, start + CUT_MS,
                                  Visual{"絵", VisualKind::image, false}});
            for (int l = 0; l < 2; ++l) {
                const int number = c * 2 + l + 1;
                lines.push_back(project_line(fmt::format("{}-L{:03}", scene, number), l == 0 ? "花子" : "太郎",
                                             "今日はいい天気ですね。海まで歩きましょうか。", start + l * 5000 + 300,
                                             start + l * 5000 + 4500));
            }
        }
        scenes.push_back(std::move(entry));
    }
    return project_timeline(TOTAL_MS, std::move(scenes), std::move(lines));
}

// The script folder with its mix, timeline and six detailed stills.
const fs::path& project()
{
    static const fs::path folder = [] {
        const fs::path root = bench_root();
        fs::remove_all(root);
        fs::create_directories(root / "tracks");
        write_built_project(root, bench_timeline(), speech_like_wav(TOTAL_MS));
        for (int s = 1; s <= 2; ++s) {
            for (int c = 1; c <= 3; ++c) {
                const std::string name = c == 1 ? fmt::format("S{:02}.png", s) : fmt::format("S{:02}_C{:02}.png", s, c);
                const auto made = run_tool(REAL_FFMPEG,
                                           {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            fmt::format("testsrc2=s=1920x1080:r=30,trim=start_frame={}", s * 10 + c),
                                            "-frames:v", "1", "tracks/" + name},
                                           root);
                if (!made) throw std::runtime_error(made.error().to_string());
            }
        }
        return root;
    }();
    return folder;
}

double seconds(Clock::duration t) { return std::chrono::duration<double>(t).count(); }

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? fmt::format("{} {} {}", one, five, fifteen) : "?";
}

class Quiet final : public Reporter {
public:
    void info(std::string_view) override {}
    void warn(std::string_view) override {}
    void error(std::string_view) override {}
};

// The peer's one ffmpeg command, from the same plan the render makes: every
// still looped for its cut's frames, the overlay images shown over the
// frames of the states that use them, the mix muxed as AAC.
std::vector<std::string> peer_args(const RenderConfig& render, const RenderPlan& plan, const fs::path& seg)
{
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y"};
    std::string graph;
    for (std::size_t c = 0; c < plan.cuts.size(); ++c) {
        const CutMaterial& material = plan.materials.at(plan.cuts[c].cut);
        // Looped after the scaling, as a user who knows ffmpeg would: the
        // still is then decoded and scaled once, not for every frame.
        args.insert(args.end(), {"-i", material.path});
        graph += fmt::format("[{}:v]scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2,"
                             "setsar=1,format=yuv420p,loop=loop={}:size=1,settb=1/{},setpts=N[b{}];",
                             c, render.width, render.height, render.width, render.height,
                             plan.cuts[c].frame_count - 1, render.fps, c);
    }
    for (std::size_t c = 0; c < plan.cuts.size(); ++c) graph += fmt::format("[b{}]", c);
    graph += fmt::format("concat=n={}:v=1:a=0[t0]", plan.cuts.size());

    // The frames of every overlay image, as ranges of output frames.
    const OverlayAssignment assignment = assign_overlay_files(plan.cuts);
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> shown;
    for (std::size_t c = 0; c < plan.cuts.size(); ++c) {
        const auto& stills = assignment.per_cut[c];
        for (std::size_t s = 0; s < stills.size(); ++s) {
            const std::int64_t end = s + 1 < stills.size() ? stills[s + 1].offset : plan.cuts[c].frame_count;
            if (stills[s].file != "ov_empty.png")
                shown[stills[s].file].emplace_back(plan.cuts[c].start_frame + stills[s].offset,
                                                   plan.cuts[c].start_frame + end - 1);
        }
    }
    std::size_t input = plan.cuts.size();
    std::size_t layer = 0;
    for (const auto& [file, ranges] : shown) {
        args.insert(args.end(), {"-i", (seg / file).string()});
        std::vector<std::string> between;
        for (const auto& [first, last] : ranges) between.push_back(fmt::format("between(n,{},{})", first, last));
        graph += fmt::format(";[t{}][{}:v]overlay=0:0:enable='{}'[t{}]", layer, input, fmt::join(between, "+"), layer + 1);
        ++input;
        ++layer;
    }
    args.insert(args.end(), {"-i", "full_dialogue.wav", "-filter_complex", graph, "-map", fmt::format("[t{}]", layer),
                             "-map", fmt::format("{}:a", input), "-frames:v",
                             fmt::to_string(ms_to_frames_ceil(TOTAL_MS, render.fps)), "-c:v", "libx264", "-preset",
                             render.preset, "-crf", fmt::to_string(render.crf), "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-b:a", render.audio_bitrate, "-movflags", "+faststart", "work/peer.mp4"});
    return args;
}

std::vector<std::string> bare_encode_args(const RenderConfig& render)
{
    return {"-nostdin", "-hide_banner", "-v", "error", "-y", "-i", "output.mp4", "-map", "0:v", "-c:v", "libx264",
            "-preset", render.preset, "-crf", fmt::to_string(render.crf), "-pix_fmt", "yuv420p", "work/bare.mp4"};
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

double time_render(const fs::path& folder, Config config, std::uint32_t jobs, RenderTimes& times)
{
    config.render.jobs = jobs;
    auto log = RunLog::open(folder / "Process.log", "render");
    if (!log) give_up(log.error().to_string());
    const auto started = Clock::now();
    const auto rendered = render_video(folder / PROJECT_SCRIPT, config.render, folder, *log, &times);
    const double took = seconds(Clock::now() - started);
    if (!rendered || *rendered) give_up(rendered ? "subtitle problems" : rendered.error().to_string());
    return took;
}

double time_tool(const fs::path& folder, const std::vector<std::string>& args)
{
    const auto started = Clock::now();
    const auto run = run_tool(REAL_FFMPEG, args, folder);
    if (!run) give_up(run.error().to_string());
    return seconds(Clock::now() - started);
}

// The cut encodes of the last render run again in its work folder, at
// `jobs` with the thread count the render gives them and nothing beside.
double time_encodes_alone(const fs::path& folder, const RenderConfig& render, const RenderPlan& plan,
                          std::uint32_t jobs)
{
    RenderConfig at = render;
    at.jobs = jobs;
    const EncodeSettings settings = make_encode_settings(at, parallelism_or_one());
    const fs::path seg = folder / "work" / "render" / "seg";
    std::vector<std::vector<std::string>> args;
    std::vector<std::int64_t> frames;
    for (std::size_t i = 0; i < plan.cuts.size(); ++i) {
        const std::string name = fmt::format("alone_{}", segment_file_name(i + 1));
        fs::remove(seg / name);
        args.push_back(encode_cut_args(plan.materials.at(plan.cuts[i].cut), overlay_list_name(i + 1),
                                       plan.cuts[i].frame_count, name, settings));
        frames.push_back(plan.cuts[i].frame_count);
    }
    const auto started = Clock::now();
    const auto slots = render_segments_parallel(REAL_FFMPEG, seg, args, jobs, std::nullopt, ENCODE_STALL_LIMIT,
                                                longest_first(frames));
    const double took = seconds(Clock::now() - started);
    for (const SegmentSlot& slot : slots)
        if (slot.state != SegmentSlot::State::done) give_up(slot.error);
    return took;
}

double time_output_probe(const fs::path& folder)
{
    const auto started = Clock::now();
    const auto probe = run_tool_json(REAL_FFPROBE, ffprobe_args_with_hash("output.mp4", DecoderThreads::every_core),
                                     folder);
    if (!probe) give_up(probe.error().to_string());
    return seconds(Clock::now() - started);
}

std::string steps(const RenderTimes& t)
{
    return fmt::format("prepare {:.2f} overlays {:.2f} encodes {:.2f} (audio {:.2f}) join {:.2f} mux {:.2f} "
                       "output probe {:.2f} audio check {:.2f}",
                       seconds(t.prepare), seconds(t.overlays), seconds(t.encodes), seconds(t.audio_encode),
                       seconds(t.join), seconds(t.mux), seconds(t.output_probe), seconds(t.audio_check));
}

} // namespace

int main()
{
    const char* rounds_text = std::getenv("QRN_BENCH_ROUNDS");
    const int rounds = std::max(rounds_text ? std::atoi(rounds_text) : 3, 1);
    const fs::path& folder = project();
    Config config = builtin_config();
    config.render.ffmpeg = REAL_FFMPEG;
    config.render.ffprobe = REAL_FFPROBE;

    // The overlay images the peer is handed: those of a first render.
    RenderTimes warm_up;
    time_render(folder, config, 1, warm_up);
    fs::create_directories(folder / "peer");
    for (const auto& entry : fs::directory_iterator(folder / "work" / "render" / "seg"))
        if (entry.path().filename().string().starts_with("ov_"))
            fs::copy_file(entry.path(), folder / "peer" / entry.path().filename(), fs::copy_options::overwrite_existing);
    Quiet quiet;
    const auto plan = prepare_render(folder / PROJECT_SCRIPT, config.render, folder, false, quiet);
    if (!plan) give_up(plan.error().to_string());
    const std::vector<std::string> peer = peer_args(config.render, *plan, folder / "peer");

    std::vector<double> jobs1, jobs4, peers, bares, floors;
    for (int r = 1; r <= rounds; ++r) {
        const std::string load = load_average();
        RenderTimes t1, t4;
        jobs1.push_back(time_render(folder, config, 1, t1));
        jobs4.push_back(time_render(folder, config, 4, t4));
        peers.push_back(time_tool(folder, peer));
        bares.push_back(time_tool(folder, bare_encode_args(config.render)));
        const double encodes = time_encodes_alone(folder, config.render, *plan, 4);
        const double probe = time_output_probe(folder);
        floors.push_back(seconds(t4.prepare + t4.overlays + t4.join + t4.mux) + encodes + probe);
        fmt::print("round {} (load {}): render jobs 1 {:.2f} s, jobs 4 {:.2f} s, peer {:.2f} s, bare {:.2f} s\n"
                   "  jobs 1: {}\n  jobs 4: {}\n"
                   "  alone: jobs 4 encodes {:.2f} s, output probe {:.2f} s; jobs 4 floor {:.2f} s\n",
                   r, load, jobs1.back(), jobs4.back(), peers.back(), bares.back(), steps(t1), steps(t4), encodes,
                   probe, floors.back());
        std::fflush(stdout);
    }
    const double j1 = median(jobs1), j4 = median(jobs4), p = median(peers), b = median(bares), f = median(floors);
    fmt::print("medians of {} rounds (load after: {}):\n"
               "  render jobs 1 {:.2f} s = {:.2f} x peer (goal 1.9), {:.2f} x bare\n"
               "  render jobs 4 {:.2f} s = {:.2f} x peer (goal 1.2), {:.2f} x bare\n"
               "  jobs 4 floor {:.2f} s = {:.2f} x peer\n"
               "  peer {:.2f} s = {:.2f} x bare\n  bare {:.2f} s\n",
               rounds, load_average(), j1, j1 / p, j1 / b, j4, j4 / p, j4 / b, f, f / p, p, p / b, b);
    if (!std::getenv("QRN_BENCH_KEEP")) fs::remove_all(bench_root());
    return 0;
}
