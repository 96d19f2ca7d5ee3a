/*
 * Writes a build's output files once the mix exists. The three stems and the master are written in
 * parallel, then the master's SHA-256 is read back from disk, then the timeline documents that
 * record it are written. write_build_files reports each stage through the optional callback and
 * stops at the first failure. write_documents builds the visual timeline from the master's length
 * and writes the JSON, SRT and FCPXML files in that order.
 */
#include "qrn-build/build_files.hpp"

#include "platform/fs.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-export/fcpxml.hpp"
#include "qrn-export/srt.hpp"
#include "qrn-export/wavio.hpp"
#include "qrn-timeline/visual_timeline.hpp"

#include <fmt/format.h>

#include <future>
#include <optional>

namespace qrn {

namespace {

namespace fs = std::filesystem;

void stage(const std::function<void(std::string_view)>& on_stage, std::string_view name)
{
    // Does nothing when no stage callback was given.
    if (on_stage) on_stage(name);
}

// Writes a track and lets its frames go.
Result<void> write_track(const fs::path& path, std::vector<StereoFrame>& frames)
{
    auto written = write_wav_f32_stereo(path, frames);
    // Swapping with an empty vector frees the samples' memory, which clear would keep, and it runs
    // whether the write succeeded or not.
    std::vector<StereoFrame>().swap(frames);
    return written;
}

// A document's text, replacing the file whole; the system's error alone.
Result<void> write_document(const fs::path& path, std::string_view text)
{
    // The write replaces the file atomically, so a failure leaves no half-written document.
    if (auto written = platform::write_atomic(path, text); !written) return fail(Error::from_io(written.error()));
    return {};
}

Result<void> write_documents(const BuildFiles& f, const std::string& audio_sha256, std::int64_t length, Reporter& log)
{
    const fs::path& folder = f.request.script_folder;
    const fs::path timeline_dir = folder / "timeline";
    if (auto made = platform::create_folders(timeline_dir); !made)
        return fail(Error::from_io(made.error()).context(fmt::format("timeline/ を作れません: {}", path_to_utf8(timeline_dir))));
    // The master's length in samples becomes milliseconds rounded up, so the visual timeline
    // covers its last partial millisecond.
    const VisualTimeline visual = build_visual_timeline(f.placement.scenes, samples_to_ms_ceil(length));
    for (const std::string& warning : visual.warnings) log.warn(warning);

    const std::vector<CastEntry> cast = build_cast_entries(f.inputs.sections);
    const TimelineInputs timeline{script_file_name(f.request.script), f.inputs.script_sha256, audio_sha256, cast,
                                  f.takes, f.placement, f.line_audio, visual.scenes, length,
                                  f.config.normalize.target_lufs};
    // The timeline is written first; a failure here stops before the subtitles and the FCPXML.
    if (auto written = write_timeline_json(timeline_dir / "timeline.json", timeline); !written) return written;
    if (auto written = write_document(timeline_dir / "subtitles.srt", write_srt(f.placement.lines)); !written)
        return written;
    // The FCPXML names the three stem files by path; those files are already written when this
    // runs.
    const FcpxmlTrack tracks[] = {{"dialogue", folder / "tracks" / "dialogue.wav"},
                                  {"bgm", folder / "tracks" / "bgm.wav"},
                                  {"se", folder / "tracks" / "se.wav"}};
    return write_document(timeline_dir / "timeline.fcpxml",
                          write_fcpxml(f.inputs.stem, length, tracks, f.config.export_.fcpxml_2997fps));
}

} // namespace

Result<std::int64_t> write_build_files(const BuildFiles& f, MixedTracks mixed, Reporter& log,
                                       const std::function<void(std::string_view)>& on_stage)
{
    const fs::path& folder = f.request.script_folder;
    stage(on_stage, "audio files");
    const fs::path master = folder / "full_dialogue.wav";
    // The length is taken before the master's writer releases its samples.
    const auto length = static_cast<std::int64_t>(mixed.master.size());
    // The four files are written side by side; the first failure in their
    // order is the one reported (the build's undo removes them all).
    constexpr auto policy = std::launch::async | std::launch::deferred;
    // Each task touches only its own vector, so the writes share no state. The master is written
    // as 24-bit integers and the stems as 32-bit floats.
    std::future<Result<void>> writes[] = {
        std::async(policy, [&] { return write_track(folder / "tracks" / "dialogue.wav", mixed.dialogue); }),
        std::async(policy, [&] { return write_track(folder / "tracks" / "bgm.wav", mixed.bgm); }),
        std::async(policy, [&] { return write_track(folder / "tracks" / "se.wav", mixed.se); }),
        std::async(policy, [&] {
            auto written = write_wav_i24_stereo(master, mixed.master);
            std::vector<StereoFrame>().swap(mixed.master);
            return written;
        }),
    };
    std::optional<Error> first_failure;
    // Every future is waited on even after a failure, so no write is still using `mixed` when this
    // function returns.
    for (auto& write : writes)
        if (auto w = write.get(); !w && !first_failure) first_failure = std::move(w.error());
    if (first_failure) return fail(std::move(*first_failure));

    stage(on_stage, "master digest");
    // The digest is read from the written file, so the timeline records the bytes that are on
    // disk.
    const auto digest = sha256_file(master);
    if (!digest)
        return fail(Error::from_io(digest.error())
                        .context(fmt::format("full_dialogue.wav を読み直せません: {}", path_to_utf8(master))));
    stage(on_stage, "documents");
    if (auto written = write_documents(f, *digest, length, log); !written) return fail(std::move(written.error()));
    return length;
}

} // namespace qrn
