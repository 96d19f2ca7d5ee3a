#pragma once
// The single worker that cuts one frame out of a video material with ffmpeg,
// as a PNG, for the page when the browser cannot play the video. One
// extraction at a time: a request while one runs is refused, never queued.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qrn {

struct FrameError {
    enum class Kind { Busy, Timeout, TooLarge, Failed };
    Kind kind = Kind::Failed;
    std::string text; // Failed only

    friend bool operator==(const FrameError&, const FrameError&) = default;
};

// Busy, Timeout, TooLarge, or Failed("…") with the text escaped onto one line.
std::string debug_form(const FrameError& error);

using FrameResult = std::expected<std::string, FrameError>;

// Carries exactly one result from the worker to one responder.
class FrameReply {
public:
    void send(FrameResult result);
    // The sender is gone without a result.
    void close();
    // Waits for the result; none when the sender went away without one.
    std::optional<FrameResult> wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<FrameResult> result_;
    bool closed_ = false;
};

inline constexpr std::chrono::milliseconds FRAME_TIME_LIMIT{10'000};
inline constexpr std::size_t FRAME_OUTPUT_LIMIT = 33'554'432;

class FrameWorker {
public:
    // Starts the worker thread; the error text when it cannot start.
    static std::expected<std::unique_ptr<FrameWorker>, std::string> start(std::string ffmpeg,
                                                                           std::chrono::milliseconds time_limit,
                                                                           std::size_t output_limit);
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;
    ~FrameWorker();

    std::expected<std::shared_ptr<FrameReply>, FrameError> submit(std::vector<std::string> arguments);
    // Stops a running extraction, refuses what is left and waits for the thread.
    void shutdown();

    struct Job;

private:
    FrameWorker(std::string ffmpeg, std::chrono::milliseconds time_limit, std::size_t output_limit);
    void run();
    FrameResult extract(const std::vector<std::string>& arguments);

    std::string ffmpeg_;
    std::chrono::milliseconds time_limit_;
    std::size_t output_limit_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool closed_ = false;
    std::atomic<bool> busy_{false};
    std::stop_source cancel_;
    std::thread thread_;
};

// The 23 arguments of one extraction: seek before the input, local files
// only, the material read by the named reader alone, one frame scaled to
// BT.709 limited range, PNG on standard output.
std::vector<std::string> ffmpeg_frame_args(std::string_view material, std::string_view demuxer, std::int64_t frame,
                                           std::uint32_t fps, std::string_view color_matrix,
                                           std::string_view color_range);

// The last 20 lines of ffmpeg's standard error, or the note that it was empty.
std::string stderr_tail_text(std::string_view bytes);

} // namespace qrn
