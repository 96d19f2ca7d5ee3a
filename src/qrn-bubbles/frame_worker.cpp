/*
 * Runs ffmpeg frame extractions one at a time on a dedicated thread and passes each result back
 * through a FrameReply. submit claims the busy flag and queues a Job. run takes the Job, calls
 * extract, clears the flag and sends the result. A Job destroyed before it sends closes its reply,
 * so a waiter is never left blocked. shutdown cancels the running ffmpeg through the stop source,
 * marks the queue closed and joins the thread.
 */
#include "qrn-bubbles/frame_worker.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"
#include "qrn-base/text.hpp"
#include "qrn-bubbles/events.hpp"

namespace qrn {
namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t stderr_kept = 65'536;
constexpr std::size_t stderr_lines = 20;

FrameError failed(std::string text) { return {FrameError::Kind::Failed, std::move(text)}; }

} // namespace

std::string debug_form(const FrameError& error)
{
    switch (error.kind) {
    case FrameError::Kind::Busy: return "Busy";
    case FrameError::Kind::Timeout: return "Timeout";
    case FrameError::Kind::TooLarge: return "TooLarge";
    case FrameError::Kind::Failed: break;
    }
    // Only the Failed kind carries text, so only it goes through escape_for_log; the other kinds
    // are bare names.
    return fmt::format("Failed(\"{}\")", escape_for_log(error.text, true));
}

void FrameReply::send(FrameResult result)
{
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    cv_.notify_all();
}

void FrameReply::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

std::optional<FrameResult> FrameReply::wait()
{
    std::unique_lock lock(mutex_);
    // Wakes on a result or on close; after a close with no result the moved-out optional is empty.
    cv_.wait(lock, [&] { return result_.has_value() || closed_; });
    return std::move(result_);
}

struct FrameWorker::Job {
    std::vector<std::string> arguments;
    std::shared_ptr<FrameReply> reply;
    bool sent = false;

    ~Job()
    {
        // A Job still in the queue when the worker is torn down is destroyed unsent, so its
        // responder gets close and wait returns no result instead of blocking.
        if (!sent) reply->close();
    }
};

FrameWorker::FrameWorker(std::string ffmpeg, std::chrono::milliseconds time_limit, std::size_t output_limit)
    : ffmpeg_(std::move(ffmpeg)), time_limit_(time_limit), output_limit_(output_limit)
{
}

std::expected<std::unique_ptr<FrameWorker>, std::string> FrameWorker::start(std::string ffmpeg,
                                                                           std::chrono::milliseconds time_limit,
                                                                           std::size_t output_limit)
{
    // The constructor is private, so start is the only way to build a worker, and the destructor's
    // shutdown joins the thread before the object it points to is gone.
    std::unique_ptr<FrameWorker> worker(new FrameWorker(std::move(ffmpeg), time_limit, output_limit));
    try {
        worker->thread_ = std::thread([w = worker.get()] { w->run(); });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("コマを取り出すスレッドを始められません: {}", e.what()));
    }
    return worker;
}

FrameWorker::~FrameWorker() { shutdown(); }

std::expected<std::shared_ptr<FrameReply>, FrameError> FrameWorker::submit(std::vector<std::string> arguments)
{
    bool expected = false;
    // The flag is cleared only in run after an extraction, or below when the worker is closed, so
    // a request made while another is queued or running is refused as Busy.
    if (!busy_.compare_exchange_strong(expected, true)) return std::unexpected(FrameError{FrameError::Kind::Busy, {}});
    auto reply = std::make_shared<FrameReply>();
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            auto job = std::make_unique<Job>();
            job->arguments = std::move(arguments);
            job->reply = reply;
            queue_.push_back(std::move(job));
            cv_.notify_one();
            return reply;
        }
    }
    // The job was never queued, so the claim is released here; otherwise every later submit would
    // see Busy.
    busy_ = false;
    return std::unexpected(failed("ワーカーが止まっています"));
}

void FrameWorker::shutdown()
{
    cancel_.request_stop();
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    // Skipping an unjoinable thread lets the destructor call this again after an explicit
    // shutdown.
    if (thread_.joinable()) thread_.join();
}

void FrameWorker::run()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            // Only an empty queue ends the loop; a job queued before close is still taken and
            // answered, with a failure once stop is requested.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        FrameResult result =
            cancel_.stop_requested() ? FrameResult(std::unexpected(failed("停止中です"))) : extract(job->arguments);
        // Free for the next request before this one is answered.
        busy_ = false;
        job->reply->send(std::move(result));
        // Keeps the Job's destructor from closing a reply that already has its result.
        job->sent = true;
    }
}

FrameResult FrameWorker::extract(const std::vector<std::string>& arguments)
{
    platform::CaptureOptions options;
    options.time_limit = time_limit_;
    options.stop_grace = std::chrono::milliseconds(0);
    options.own_process_group = true;
    options.stdout_cap = platform::OutputCap::stop_after(output_limit_);
    options.stderr_cap = platform::OutputCap::tail(stderr_kept);
    options.cancel = cancel_.get_token();
    auto run = platform::run_captured({ffmpeg_, arguments, std::nullopt}, options);
    if (!run) {
        if (run.error() == std::errc::operation_canceled) return std::unexpected(failed("中断されました"));
        return std::unexpected(failed(fmt::format("ffmpeg を起動できません: {}", run.error().message())));
    }
    switch (run->end) {
    case platform::RunEnd::timed_out:
    case platform::RunEnd::stalled: // no stall limit is set here
        return std::unexpected(FrameError{FrameError::Kind::Timeout, {}});
    case platform::RunEnd::cancelled: return std::unexpected(failed("中断されました"));
    case platform::RunEnd::output_over_limit: return std::unexpected(FrameError{FrameError::Kind::TooLarge, {}});
    case platform::RunEnd::finished: break;
    }
    // The size is checked again after a finished run, so output past the limit is never returned
    // as a frame.
    if (run->out.size() > output_limit_) return std::unexpected(FrameError{FrameError::Kind::TooLarge, {}});
    // A failed exit is described by the tail of standard error rather than by the status.
    if (!run->status.success()) return std::unexpected(failed(stderr_tail_text(run->err)));
    if (!std::string_view(run->out).starts_with(png_signature)) return std::unexpected(failed("PNG ではない出力"));
    return std::move(run->out);
}

std::string stderr_tail_text(std::string_view bytes)
{
    const std::string text = to_utf8_lossy(bytes);
    std::vector<std::string_view> lines = split(text, '\n');
    // The empty piece after a final newline is dropped so it does not take one of the kept lines.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines)
        if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t from = lines.size() > stderr_lines ? lines.size() - stderr_lines : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    if (trim(out).empty()) return "ffmpeg が失敗しました(標準エラーは空)";
    return out;
}

std::vector<std::string> ffmpeg_frame_args(std::string_view material, std::string_view demuxer, std::int64_t frame,
                                           std::uint32_t fps, std::string_view color_matrix,
                                           std::string_view color_range)
{
    // The seek is frame divided by fps in seconds with six decimals, e.g. frame 50 at 25 fps gives
    // 2.000000. The filter converts from the given matrix and range to bt709 limited range, then
    // rgb24.
    return {"-nostdin",
            "-hide_banner",
            "-v",
            "error",
            "-threads",
            "2",
            "-protocol_whitelist",
            "file",
            "-ss",
            fmt::format("{:.6f}", static_cast<double>(frame) / static_cast<double>(fps)),
            "-f",
            std::string(demuxer),
            "-i",
            std::string(material),
            "-vf",
            fmt::format("scale=in_color_matrix={}:in_range={}:out_color_matrix=bt709:out_range=tv,format=rgb24",
                        color_matrix, color_range),
            "-frames:v",
            "1",
            "-f",
            "image2pipe",
            "-vcodec",
            "png",
            "-"};
}

} // namespace qrn
