/*
 * Runs the cut encodes on a pool of encoder threads and, when ffprobe is given, an equal pool of
 * prober threads fed through a ProbeQueue. Both pools write into one slot vector that SharedState
 * guards with a mutex. Encoders claim positions from an atomic counter and map them through the
 * optional order; the first failure sets stop, after which no position is claimed and no probe is
 * run. The encoders are joined before the queue is closed, so the probers drain what is left and
 * exit, and the slots are returned only after the probers are joined. check_segments then judges
 * the descriptions.
 */
#include "qrn-video/segment_encoding.hpp"

#include "qrn-video/encode_progress.hpp"
#include "qrn-video/file_checks.hpp"
#include "qrn-video/tool_runner.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/console.hpp"

namespace qrn {

namespace {

// Used where nothing can be returned to the caller: it writes the message to standard error and
// aborts the process.
[[noreturn]] void internal_failure(std::string_view what)
{
    platform::write_stderr(fmt::format("内部の誤り: {}\n", what));
    std::abort();
}

// Done cuts waiting for their description, in the order they finished.
class ProbeQueue {
public:
    void push(std::size_t index)
    {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(index);
        }
        // One item wakes one waiting prober.
        changed_.notify_one();
    }
    void close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        // Every prober must wake to see the close, not just one.
        changed_.notify_all();
    }
    // The next cut, or none once closed and empty.
    std::optional<std::size_t> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        // Items pushed before the close are still handed out; none is returned only once the queue
        // is both closed and empty.
        if (waiting_.empty()) return std::nullopt;
        const std::size_t index = waiting_.front();
        waiting_.pop_front();
        return index;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> waiting_;
    bool closed_ = false;
};

// It holds references to the caller's program text and folder, which stay valid because every
// thread is joined before render_segments_parallel returns. Each slot is written by one encoder
// and later by at most one prober.
struct SharedState {
    SharedState(const std::string& program, const std::filesystem::path& work, std::span<const std::vector<std::string>> list,
                std::chrono::milliseconds stall, std::span<const std::size_t> taking_order)
        : ffmpeg(program), folder(work), jobs(list), order(taking_order), stall_limit(stall), slots(list.size())
    {
    }
    const std::string& ffmpeg;
    const std::filesystem::path& folder;
    std::span<const std::vector<std::string>> jobs;
    std::span<const std::size_t> order;
    std::chrono::milliseconds stall_limit;
    // It can pass jobs.size() by up to the number of workers, which is why a claim is checked
    // before use.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<SegmentSlot> slots;
    ProbeQueue* probes = nullptr;
};

void render_segment_worker(SharedState& shared)
{
    // Stop is read before each claim, so a cut already running finishes but no new one starts.
    while (!shared.stop.load()) {
        const std::size_t taken = shared.next.fetch_add(1);
        if (taken >= shared.jobs.size()) return;
        // The position becomes a job index, so position 0 starts order[0] when an order is given.
        const std::size_t i = shared.order.empty() ? taken : shared.order[taken];
        FrameProgress progress;
        ToolOptions options;
        options.stall_limit = shared.stall_limit;
        options.progress = [&progress](std::string_view piece) { return progress.feed(piece); };
        const auto started = std::chrono::steady_clock::now();
        auto run = run_tool(shared.ffmpeg, shared.jobs[i], shared.folder, options);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        SegmentSlot slot;
        if (run) {
            slot.state = SegmentSlot::State::done;
            slot.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        } else {
            // Stop is set before the slot is stored, so the other encoders stop claiming as early
            // as possible.
            shared.stop.store(true);
            slot.state = SegmentSlot::State::failed;
            slot.error = run.error().to_string();
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.slots[i] = std::move(slot);
        }
        // Only done cuts are queued, and only when probing was asked for.
        if (run && shared.probes) shared.probes->push(i);
    }
}

void probe_worker(SharedState& shared, ProbeQueue& queue, const std::string& ffprobe)
{
    while (const auto i = queue.pop()) {
        // After a failed encode the run reports that failure: describing
        // more cuts would only cost time.
        if (shared.stop.load() || shared.jobs[*i].empty()) continue;
        const auto started = std::chrono::steady_clock::now();
        // The job's last argument is the cut file; ffprobe_args_with_hash uses its default of one
        // decoder thread here.
        auto probe = run_tool_json(ffprobe, ffprobe_args_with_hash(shared.jobs[*i].back()), shared.folder);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        std::lock_guard lock(shared.mutex);
        shared.slots[*i].probe = std::move(probe);
        shared.slots[*i].probe_elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    }
}

// An exception leaving a thread body would end the program without a message; this aborts with one
// instead.
template <class Body>
void guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        internal_failure(fmt::format("カットのエンコードが異常終了しました: {}", e.what()));
    } catch (...) {
        internal_failure("カットのエンコードが異常終了しました");
    }
}

} // namespace

std::vector<SegmentSlot> render_segments_parallel(const std::string& ffmpeg, const std::filesystem::path& folder,
                                                  std::span<const std::vector<std::string>> jobs,
                                                  std::uint32_t workers, const std::optional<std::string>& ffprobe,
                                                  std::chrono::milliseconds stall_limit,
                                                  std::span<const std::size_t> order,
                                                  const std::function<void()>& after_encodes)
{
    // A given order must have one entry per job, or positions could map past the slots.
    if (!order.empty() && order.size() != jobs.size()) internal_failure("カットの順番の数が合いません");
    SharedState shared(ffmpeg, folder, jobs, stall_limit, order);
    ProbeQueue queue;
    if (ffprobe) shared.probes = &queue;
    // Zero workers means one thread; otherwise workers are capped at the job count, but never
    // below one: 8 workers and 3 jobs give 3 threads, and 0 jobs give 1.
    const std::size_t count =
        workers == 0 ? 1 : std::min<std::size_t>(workers, std::max<std::size_t>(jobs.size(), 1));
    {
        // As many probers as encoders, so that cuts finishing together are
        // described together.
        std::vector<std::jthread> probers;
        std::vector<std::jthread> threads;
        try {
            // The probers start first, so they are already waiting when the first encode finishes.
            if (ffprobe)
                for (std::size_t p = 0; p < count; ++p)
                    probers.emplace_back([&] { guarded([&] { probe_worker(shared, queue, *ffprobe); }); });
            for (std::size_t w = 0; w < count; ++w)
                threads.emplace_back([&] { guarded([&] { render_segment_worker(shared); }); });
        } catch (const std::system_error& e) {
            // If a thread cannot start, the workers already running are stopped and joined, and
            // the probers released, before the abort.
            shared.stop.store(true);
            queue.close();
            threads.clear();
            probers.clear();
            internal_failure(fmt::format("作業スレッドを起動できません: {}", e.what()));
        }
        threads.clear(); // joins the encoders
        // The queue is closed only after every encoder has joined, so no push can follow the
        // close.
        queue.close();
        // after_encodes runs only when no encode failed, while the probers may still be describing
        // the last cuts.
        if (after_encodes && !shared.stop.load()) after_encodes();
    } // joins the probers
    // The lock is not strictly needed here, since every thread has been joined.
    std::lock_guard lock(shared.mutex);
    return std::move(shared.slots);
}

std::vector<std::size_t> longest_first(std::span<const std::int64_t> frame_counts)
{
    std::vector<std::size_t> order(frame_counts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // stable_sort keeps equal counts in cut order: counts {5, 9, 5} give {1, 0, 2}.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return frame_counts[a] > frame_counts[b]; });
    return order;
}

Result<std::vector<std::string>> check_segments(std::span<const SegmentSlot> slots,
                                                std::span<const std::string> names,
                                                std::span<const std::int64_t> frame_counts, std::uint32_t fps)
{
    std::vector<std::string> findings;
    std::vector<CutRecord> records;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].probe)
            return fail(ErrorKind::Internal, fmt::format("内部の誤り: {} を調べていません", names[i]));
        if (!*slots[i].probe) return fail(slots[i].probe->error());
        const Probe& probe = **slots[i].probe;
        // A negative frame count is checked as zero frames.
        for (const std::string& f : verify_cut(probe, static_cast<std::uint64_t>(std::max<std::int64_t>(frame_counts[i], 0)), fps))
            findings.push_back(fmt::format("{}: {}", names[i], f));
        // Every cut's description is kept, so the consistency check can compare all the cuts once
        // each has been checked alone.
        records.push_back({names[i], probe});
    }
    for (std::string& f : verify_cuts_consistent(records)) findings.push_back(std::move(f));
    return findings;
}

} // namespace qrn
