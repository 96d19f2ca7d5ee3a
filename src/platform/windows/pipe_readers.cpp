#include "platform/windows/pipe_readers.hpp"

#include <system_error>

namespace qrn::platform::windows {
namespace {

// A reader waits while this much is queued: memory stays bounded however
// fast the child writes, and the child waits in turn.
constexpr std::size_t queue_limit = 4 << 20;

} // namespace

PipeReaders::~PipeReaders()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

IoResult<void> PipeReaders::start(UniqueHandle out_pipe, UniqueHandle err_pipe)
{
    pipes_[out] = std::move(out_pipe);
    pipes_[err] = std::move(err_pipe);
    try {
        for (const Stream stream : {out, err}) threads_[stream] = std::thread(&PipeReaders::read, this, stream, pipes_[stream].get());
    } catch (const std::system_error& error) {
        return std::unexpected(error.code());
    }
    return {};
}

void PipeReaders::read(Stream stream, HANDLE pipe)
{
    std::string buffer(65536, '\0');
    for (;;) {
        DWORD got = 0;
        // The end (every writer gone) and any error end the reading.
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) break;
        if (got > 0) push(stream, buffer.substr(0, got));
    }
    push(stream, {});
}

void PipeReaders::push(Stream stream, std::string bytes)
{
    {
        std::unique_lock lock(mutex_);
        const bool end = bytes.empty();
        if (!end) room_.wait(lock, [this, stream] { return closing_ || dropped_[stream] || queued_ < queue_limit; });
        if (!end && (closing_ || dropped_[stream])) return;
        queued_ += bytes.size();
        pieces_.push_back({stream, std::move(bytes)});
    }
    ::SetEvent(wake_);
}

std::vector<PipeReaders::Piece> PipeReaders::take()
{
    std::vector<Piece> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(pieces_);
        queued_ = 0;
    }
    room_.notify_all();
    return taken;
}

void PipeReaders::drop(Stream stream)
{
    {
        std::lock_guard lock(mutex_);
        dropped_[stream] = true;
    }
    room_.notify_all();
}

} // namespace qrn::platform::windows
