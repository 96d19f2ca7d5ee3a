#pragma once
// The cut encodes of a render on worker threads. Workers take the cuts in
// order from a shared counter and run one ffmpeg at a time each; the first
// failure stops new cuts from starting, while running ones finish. Each
// finished cut can be described by ffprobe on prober threads of their own
// (one per worker), beside the encodes still running, so that the cut
// checks overlap the encoding.

#include "qrn-base/error.hpp"
#include "qrn-video/probe.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qrn {

// How long an encode may go without writing a new frame before it is
// stopped as one that no longer moves on (a material with no frame that
// can be decoded, an encoder that hangs).
inline constexpr std::chrono::milliseconds ENCODE_STALL_LIMIT{60'000};

struct SegmentSlot {
    enum class State { not_run, done, failed };
    State state = State::not_run;
    // Done: how long its ffmpeg run took, on a monotonic clock.
    std::chrono::nanoseconds elapsed{0};
    // Failed: the tool runner's text.
    std::string error;
    // A done cut's description when probing was asked for and no encode
    // failed: the description, or the error of its ffprobe run.
    std::optional<Result<Probe>> probe;
    // How long that ffprobe run took.
    std::chrono::nanoseconds probe_elapsed{0};
};

// Runs every job (a complete ffmpeg argument list whose last argument is the
// cut file's name, writing its progress to standard output) in `folder` on
// min(workers, jobs) threads, at least one, and returns one slot per job.
// The jobs are started in `order` (job indices, each once) when it is given,
// else in list order. An
// encode that writes no new frame for `stall_limit` is stopped and fails.
// With `ffprobe`, every cut that is done is described (its frames counted)
// as soon as its encode ends; after an encode failure no further cut is
// described. A probe failure does not stop the encodes. `after_encodes`,
// when given, is called on the calling thread once every encode is done and
// none failed, while the last cuts may still be described: work that needs
// the cut files can start before their checks are in.
std::vector<SegmentSlot> render_segments_parallel(const std::string& ffmpeg, const std::filesystem::path& folder,
                                                  std::span<const std::vector<std::string>> jobs,
                                                  std::uint32_t workers,
                                                  const std::optional<std::string>& ffprobe = std::nullopt,
                                                  std::chrono::milliseconds stall_limit = ENCODE_STALL_LIMIT,
                                                  std::span<const std::size_t> order = {},
                                                  const std::function<void()>& after_encodes = {});

// The job indices with the longest cuts first, equal ones in cut order: a
// long cut started last would leave the other workers idle at the end.
std::vector<std::size_t> longest_first(std::span<const std::int64_t> frame_counts);

// The checks of the encoded cuts, in cut order, from their descriptions:
// the first failed ffprobe run ends it with its error; otherwise each cut's
// findings prefixed with "{name}: ", then those of the join. Every slot must
// be done and described.
Result<std::vector<std::string>> check_segments(std::span<const SegmentSlot> slots,
                                                std::span<const std::string> names,
                                                std::span<const std::int64_t> frame_counts, std::uint32_t fps);

} // namespace qrn
