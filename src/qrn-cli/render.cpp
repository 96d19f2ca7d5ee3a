/*
 * Turns a prepared render plan into output.mp4, with every tool run inside work/render/seg. The
 * work folder is cleared, the overlay pictures are drawn, and each cut's overlay list and encode
 * arguments are written. The cut encodes then run in parallel while the mix is encoded beside
 * them. The callback for the end of the encodes waits on a latch for that audio encode, then
 * joins, muxes, probes and checks the sound. Outcomes are read in a fixed order: cut failures,
 * then the mux, the probe and the sound. Only when all pass and no stop was asked for is the muxed
 * file installed; run_render maps the outcome to exit code 0, 1 or 2.
 */
#include "qrn-cli/render.hpp"

#include <functional>
#include <latch>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/stop_request.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"
#include "qrn-cli/project.hpp"
#include "qrn-cli/subcommands.hpp"
#include "qrn-timeline/fresh_timeline.hpp"
#include "qrn-video/command_lines.hpp"
#include "qrn-video/concat_lists.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-video/output_audio.hpp"
#include "qrn-video/overlay_images.hpp"
#include "qrn-video/render_preparation.hpp"
#include "qrn-video/segment_encoding.hpp"
#include "qrn-video/tool_runner.hpp"
#include "qrn-video/work_files.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Names relative to the seg folder, which is the working directory of every tool run below; only
// MUXED leaves it, installed as OUTPUT_NAME in the script folder.
constexpr const char* OUTPUT_NAME = "output.mp4";
constexpr const char* CONCAT_LIST = "concat.txt";
constexpr const char* JOINED = "video.mp4";
constexpr const char* ENCODED_AUDIO = "audio.m4a";
constexpr const char* MUXED = "output.tmp.mp4";

// Runs `step` and adds its wall-clock time to `slot` when times are asked for.
template <class Step>
auto timed(RenderTimes* times, std::chrono::nanoseconds RenderTimes::*slot, Step&& step)
{
    const auto started = Clock::now();
    auto result = step();
    // The time is added with +=, so a slot hit by several calls holds their sum; a null `times`
    // skips only this bookkeeping, and the result is returned either way.
    if (times) times->*slot += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
    return result;
}

std::string problem_text(const SubtitleProblem& problem)
{
    if (problem.kind == SubtitleProblem::Kind::DoesNotFit)
        return fmt::format("{}: 字幕が画面に収まりません(同時に出る字幕が多いか、字幕が高すぎます)", problem.id);
    // An absent or empty speaker adds nothing, so the text starts "id: …"; otherwise a space
    // separates them, as in "id name: …".
    const std::string speaker = problem.speaker && !problem.speaker->empty() ? " " + *problem.speaker : "";
    return fmt::format("{}{}: 台詞が四行以上({} 行)です。台詞を分割して台本を作り直してください: {}", problem.id, speaker,
                       problem.lines, problem.text);
}

// work/render emptied and work/render/seg made anew, both checked to lie
// inside the script folder; the seg folder opened for the files we write.
struct WorkFolder {
    // The seg folder; it is passed to every tool as its working directory, so the relative work
    // file names resolve there.
    fs::path path;
    platform::Folder folder;
};

// Both levels are checked before remove_tree, so the removal runs only once "work" and then
// "work/render" have passed check_dir_inside; the first failing check is returned.
Result<WorkFolder> fresh_work_folder(const fs::path& script, const fs::path& cwd)
{
    const fs::path base = resolved_script_folder(script, cwd);
    for (const char* relative : {"work", "work/render"})
        if (auto inside = check_dir_inside(base, relative); !inside) return fail(std::move(inside.error()));
    const fs::path render_dir = base / "work" / "render";
    // Removing the whole render folder means no segment, list or output from an earlier run lies
    // beside this run's files.
    if (auto removed = platform::remove_tree(render_dir); !removed)
        return fail(Error::from_io(removed.error()).context(fmt::format("{} を消せません", path_to_utf8(render_dir))));
    const fs::path seg = render_dir / "seg";
    // Creating and opening are folded into one IoResult, so a failure of either step gets the same
    // message naming seg.
    auto folder = [&]() -> platform::IoResult<platform::Folder> {
        if (auto made = platform::create_folders(seg); !made) return std::unexpected(made.error());
        return platform::Folder::open(seg, false);
    }();
    if (!folder) return fail(Error::from_io(folder.error()).context(fmt::format("{} を作れません", path_to_utf8(seg))));
    return WorkFolder{seg, std::move(*folder)};
}

// Every cut's overlay list written and its encode's arguments made.
struct CutJobs {
    // Three vectors kept in step with plan.cuts: entry i of each belongs to cut i.
    std::vector<std::vector<std::string>> args;
    std::vector<std::string> names;
    std::vector<std::int64_t> frame_counts;
};

Result<CutJobs> write_cut_jobs(const RenderPlan& plan, const OverlayAssignment& assignment, const WorkFolder& work,
                               const EncodeSettings& settings)
{
    CutJobs jobs;
    for (std::size_t i = 0; i < plan.cuts.size(); ++i) {
        const CutFrames& cut = plan.cuts[i];
        // File numbers start at 1, so cut index 0 gets overlay_list_name(1) and
        // segment_file_name(1).
        const std::string list_name = overlay_list_name(i + 1);
        auto list = overlay_concat_list(assignment.per_cut[i], cut.frame_count, settings.fps);
        if (!list) return fail(std::move(list.error()));
        if (auto written = write_work_file(work.folder, list_name, *list); !written) return fail(std::move(written.error()));
        // A cut with no material in plan.materials is reported as an internal error naming the
        // cut; writing stops there, and lists already written stay in the work folder until the
        // next run clears it.
        const auto material = plan.materials.find(cut.cut);
        if (material == plan.materials.end())
            return fail(ErrorKind::Internal, fmt::format("内部の誤り: {} の素材がありません", cut.cut));
        std::string segment = segment_file_name(i + 1);
        jobs.args.push_back(encode_cut_args(material->second, list_name, cut.frame_count, segment, settings));
        jobs.names.push_back(std::move(segment));
        jobs.frame_counts.push_back(cut.frame_count);
    }
    return jobs;
}

// The encodes, each cut described as soon as it is done; `after_encodes`
// once they have all succeeded, beside the last descriptions; then the
// first failed cut, then the checks of the cuts.
Result<void> encode_cuts(const RenderPlan& plan, const CutJobs& jobs, const WorkFolder& work, const RenderConfig& render,
                         RunLog& log, RenderTimes* times, const std::function<void()>& after_encodes)
{
    // The order in which jobs are handed out is built from the frame counts; the slots still come
    // back indexed by cut, which is why slots[i] pairs with jobs.names[i] below.
    const std::vector<std::size_t> order = longest_first(jobs.frame_counts);
    const auto started = Clock::now();
    std::optional<Clock::time_point> encoded;
    const auto slots = render_segments_parallel(plan.ffmpeg, work.path, jobs.args, render.jobs, plan.ffprobe,
                                                ENCODE_STALL_LIMIT, order, [&] {
                                                    // The stamp is taken before after_encodes runs, so
                                                    // the join, mux and checks done inside the callback
                                                    // are not counted as encode time.
                                                    encoded = Clock::now();
                                                    after_encodes();
                                                });
    // If the callback never ran, the span ends when the parallel run returned.
    if (times) times->encodes += encoded.value_or(Clock::now()) - started;
    std::optional<std::string> failure;
    // The log lines are written here, in cut order, once the parallel run has returned.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const SegmentSlot& slot = slots[i];
        if (times) times->cut_probes += slot.probe_elapsed;
        if (slot.state == SegmentSlot::State::done) {
            const double seconds = std::chrono::duration<double>(slot.elapsed).count();
            log.info(fmt::format("{} を作りました({}、{:.2f} 秒)", jobs.names[i], plan.cuts[i].cut, seconds));
        } else if (slot.state == SegmentSlot::State::failed) {
            // Only the lowest-index failure is kept: if cuts 3 and 7 fail, cut 3's message is the
            // one reported.
            first_segment_error(failure, plan.cuts, i, slot.error);
        }
    }
    // When any encode failed, check_segments is never reached.
    if (failure) return fail(ErrorKind::External, std::move(*failure));
    // The slots are compared with the expected names and frame counts at render.fps; an error of
    // the check itself fails the run, and any findings are joined one per line into an internal
    // error.
    auto findings = check_segments(slots, jobs.names, jobs.frame_counts, render.fps);
    if (!findings) return fail(std::move(findings.error()));
    if (!findings->empty())
        return fail(ErrorKind::Internal,
                    fmt::format("内部の誤り: カットファイルが想定と違います\n{}", fmt::join(*findings, "\n")));
    return {};
}

// The join, then the mux: by copying the audio encoded beside the cuts when
// that encode succeeded, else by encoding the mix there, so that a fault of
// the mix is reported as the mux reports it.
Result<void> join_and_mux(const RenderPlan& plan, const CutJobs& jobs, const WorkFolder& work, const std::string& mix,
                          bool audio_encoded, const RenderConfig& render, RenderTimes* times)
{
    auto list = segment_concat_list(jobs.names);
    if (!list) return fail(std::move(list.error()));
    // The write's own failure is already a Result<void>, so it is returned as is.
    if (auto written = write_work_file(work.folder, CONCAT_LIST, *list); !written) return written;
    auto joined = timed(times, &RenderTimes::join,
                        [&] { return run_tool(plan.ffmpeg, concat_copy_args(CONCAT_LIST, JOINED), work.path); });
    if (!joined) return fail(std::move(joined.error()));
    auto muxed = timed(times, &RenderTimes::mux, [&] {
        // The audio_encoded flag picks copying ENCODED_AUDIO or encoding `mix` directly; both
        // write MUXED from JOINED.
        return run_tool(plan.ffmpeg,
                        audio_encoded ? mux_copy_args(JOINED, ENCODED_AUDIO, MUXED, render.audio_bitrate)
                                      : mux_args(JOINED, mix, MUXED, render.audio_bitrate),
                        work.path);
    });
    if (!muxed) return fail(std::move(muxed.error()));
    return {};
}

// What follows the encodes: the join, the mux, then the streams of the
// muxed file and its sound against the mix, both looked at side by side.
// It needs nothing of the cut checks, so it runs beside the last of them;
// its outcome is reported after theirs.
struct Finish {
    // Each stays empty until its step ran. When the mux fails, probe and audio stay empty, so they
    // may be read only after muxed holds a success.
    std::optional<Result<void>> muxed;
    std::optional<Result<Probe>> probe;
    std::optional<Result<OutputAudioCheck>> audio;
};

void finish_video(const RenderPlan& plan, const CutJobs& jobs, const WorkFolder& work, const std::string& mix,
                  bool audio_encoded, const RenderConfig& render, std::int64_t frames, RenderTimes* times,
                  Finish& finish)
{
    finish.muxed = join_and_mux(plan, jobs, work, mix, audio_encoded, render, times);
    // A failed join or mux skips both checks and leaves only `muxed` set.
    if (!*finish.muxed) return;
    // Each lambda writes a different member of `finish`, so the two never write the same field.
    run_both(
        [&] {
            finish.probe = timed(times, &RenderTimes::output_probe, [&] {
                return run_tool_json(plan.ffprobe, ffprobe_args_with_hash(MUXED, DecoderThreads::every_core),
                                     work.path);
            });
        },
        [&] {
            finish.audio = timed(times, &RenderTimes::audio_check, [&] {
                return check_output_audio(plan.ffmpeg, work.path, MUXED, path_from_utf8(mix), frames, render.fps);
            });
        });
}

// The mux's failure, else the result's checks; a failure of the probe is
// reported before the sound's.
Result<void> report_finish(Finish& finish, const RenderConfig& render, std::int64_t frames, RunLog& log)
{
    // Needs finish_video to have run; make_video makes sure of that before calling here.
    if (!*finish.muxed) return fail(std::move(finish.muxed->error()));
    auto& probe = *finish.probe;
    auto& audio = *finish.audio;
    // The probe's error wins over the sound's; verify_output's findings come first in the list,
    // then alignment, then length.
    if (!probe) return fail(std::move(probe.error()));
    std::vector<std::string> findings = verify_output(*probe, render.width, render.height, render.fps, frames);
    if (!audio) return fail(std::move(audio.error()));
    if (audio->reference_silent) log.info("full_dialogue.wav 全体が無音なので、音声の時刻の検査を飛ばしました");
    findings.insert(findings.end(), audio->alignment.begin(), audio->alignment.end());
    findings.insert(findings.end(), audio->length.begin(), audio->length.end());
    if (!findings.empty())
        return fail(ErrorKind::Invalid, fmt::format("出力の検証に失敗しました\n{}", fmt::join(findings, "\n")));
    return {};
}

// The plan made into output.mp4.
RenderOutcome make_video(const fs::path& script, const RenderConfig& render, const fs::path& folder,
                         const fs::path& cwd, const RenderPlan& plan, RunLog& log, RenderTimes* times)
{
    // The single expected frame count that the output probe and the sound check are both held to.
    const std::int64_t frames = ms_to_frames_ceil(plan.timeline.duration_ms, render.fps);
    auto work = fresh_work_folder(script, cwd);
    if (!work) return fail(std::move(work.error()));

    const OverlayAssignment assignment = assign_overlay_files(plan.cuts);
    const OverlaySources sources{plan.items, plan.layout.boxes, plan.layout.clipped, render, plan.font};
    auto overlays = timed(times, &RenderTimes::overlays,
                          [&] { return render_overlay_pngs(work->folder, assignment, sources, parallelism_or_one()); });
    if (!overlays) return fail(std::move(overlays.error()));

    // The encode settings are made only after the overlay pictures have rendered without error.
    const EncodeSettings settings = make_encode_settings(render, parallelism_or_one());
    auto jobs = write_cut_jobs(plan, assignment, *work, settings);
    if (!jobs) return fail(std::move(jobs.error()));
    // The mix's encode depends on no cut: it runs beside them. The rest
    // starts when the last encode ends and the mix is encoded.
    const std::string mix = absolute_path_text(cwd, folder / MIX_FILE_NAME);
    // State shared by the two branches of run_both and by the callback. `audio_encoded` is written
    // before `done` counts the latch down, and it is read only after audio_done.wait() returns.
    std::optional<Result<void>> encoded;
    bool audio_encoded = false;
    // One count, released by the audio branch alone.
    std::latch audio_done(1);
    Finish finish;
    const auto finish_after_audio = [&] {
        audio_done.wait();
        finish_video(plan, *jobs, *work, mix, audio_encoded, render, frames, times, finish);
    };
    run_both([&] { encoded = encode_cuts(plan, *jobs, *work, render, log, times, finish_after_audio); },
             [&] {
                 // The latch is counted down in a destructor, so it is released even if the audio
                 // branch throws. Otherwise finish_after_audio would wait forever.
                 const struct Done {
                     std::latch& latch;
                     ~Done() { latch.count_down(); }
                 } done{audio_done};
                 // A failed audio encode is not an error here; it only turns the mux into encoding
                 // the mix.
                 audio_encoded = timed(times, &RenderTimes::audio_encode, [&] {
                     return run_tool(plan.ffmpeg, audio_encode_args(mix, ENCODED_AUDIO, render.audio_bitrate), work->path);
                 }).has_value();
             });
    if (!*encoded) {
        // What ran ahead of the failed cut checks leaves no file behind,
        // as if it had waited for them.
        if (finish.muxed)
            for (const char* name : {JOINED, MUXED}) (void)work->folder.remove_file(name);
        return fail(std::move(encoded->error()));
    }
    // When the callback did not run, the finish runs here, one step after another. run_both has
    // returned, so the latch is already released and wait() returns at once.
    if (!finish.muxed) finish_after_audio();
    if (auto finished = report_finish(finish, render, frames, log); !finished) return fail(std::move(finished.error()));

    // A stop asked for after the last tool ran still keeps the old video.
    if (platform::stop_request_token().stop_requested()) return fail(ErrorKind::Cancelled, "中断しました");
    // For example, 900 frames at 30 fps gives "30.00 秒".
    const double seconds = static_cast<double>(frames) / static_cast<double>(render.fps);
    return replace_output(log, work->path / MUXED, folder / OUTPUT_NAME,
                          fmt::format("output.mp4 を書き出しました({} コマ、{:.2f} 秒)", frames, seconds));
}

} // namespace

// The current folder is read first, because make_video resolves the script folder and the mix path
// against it.
RenderOutcome render_video(const fs::path& script, const RenderConfig& render, const fs::path& folder, RunLog& log,
                           RenderTimes* times)
{
    const auto cwd = platform::current_directory();
    if (!cwd) return fail(Error::from_io(cwd.error()).context("現在のフォルダを取得できません"));
    auto plan = timed(times, &RenderTimes::prepare, [&] { return prepare_render(script, render, folder, false, log); });
    if (!plan) return fail(std::move(plan.error()));
    if (!plan->layout.problems.empty()) {
        for (const SubtitleProblem& problem : plan->layout.problems) log.warn(problem_text(problem));
        log.warn("output.mp4 は作っていません(変更もしていません)");
        // True means a success with nothing written; run_render turns the warnings just logged
        // into exit code 1.
        return true;
    }
    return make_video(script, render, folder, *cwd, *plan, log, times);
}

// The message is logged before the install, and a log that failed to write stops the run before
// output.mp4 is touched; false reports that the output was written.
RenderOutcome replace_output(RunLog& log, const fs::path& temp, const fs::path& output, std::string_view message)
{
    log.info(message);
    if (auto state = log.check_write_error(); !state) return fail(std::move(state.error()));
    if (auto installed = platform::install_file(temp, output); !installed)
        return fail(Error::from_io(installed.error())
                        .context(fmt::format("output.mp4 に置き換えられません: {}", path_to_utf8(output))));
    return false;
}

void first_segment_error(std::optional<std::string>& kept, std::span<const CutFrames> cuts, std::size_t index,
                         std::string_view error)
{
    // Once a failure is kept, later calls change nothing.
    if (!kept) kept = fmt::format("{}: {}", cuts[index].cut, error);
}

std::string absolute_path_text(const fs::path& base, const fs::path& path)
{
    return path_to_utf8(canonical_path(path, base));
}

int run_render(const Cli::Render& args)
{
    auto run = open_project(args.script, args.config, "render", "出力していません");
    // open_project handles its own reporting; only the exit code is decided here.
    if (!run) return 2;
    // An interrupt or a termination request stops the tools' children and
    // ends the run through its failure below; the program then ends by that
    // signal once everything is closed.
    const platform::StopSignalScope stop_signals;
    RenderOutcome outcome;
    try {
        outcome = render_video(args.script, run->config.render, script_folder(args.script), run->log);
    } catch (const std::bad_alloc&) {
        // An allocation failure anywhere in the render becomes an ordinary internal error,
        // reported and logged like any other.
        outcome = fail(ErrorKind::Internal, std::string(OUT_OF_MEMORY));
    }
    // A written output gives exit code 1 if any warning was logged and 0 otherwise. A run stopped
    // on subtitle problems gives 1, or 2 if the log could not be written.
    if (outcome && !*outcome) return run->log.warnings() > 0 ? 1 : 0;
    if (outcome) {
        if (auto state = run->log.check_write_error(); !state) {
            print_error(state.error().to_string());
            return 2;
        }
        return 1;
    }
    // Failures are logged, followed by a line saying output.mp4 is unchanged; a log that also
    // failed to write is printed to the console only.
    run->log.error(outcome.error().to_string());
    run->log.error("output.mp4 は変更していません");
    if (auto state = run->log.check_write_error(); !state) print_error(state.error().to_string());
    return 2;
}

} // namespace qrn
