#pragma once
// The two output pipes of a child, each read to its end by a thread of its
// own, so that a child filling one pipe never waits on the other. What
// they read is handed to the thread that runs the capture, which is woken
// through an event.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/io_result.hpp"
#include "platform/windows/handle.hpp"

namespace qrn::platform::windows {

class PipeReaders {
public:
    enum Stream { out = 0, err = 1 };
    struct Piece {
        Stream stream;
        // Empty at the pipe's end.
        std::string bytes;
    };

    // `wake` is set whenever a piece comes.
    explicit PipeReaders(HANDLE wake) : wake_(wake) {}
    PipeReaders(const PipeReaders&) = delete;
    PipeReaders& operator=(const PipeReaders&) = delete;
    // Waits for both readers: the pipes must be ending (their writers gone).
    ~PipeReaders();

    IoResult<void> start(UniqueHandle out_pipe, UniqueHandle err_pipe);
    // Everything read since the last call, in order.
    std::vector<Piece> take();
    // What the stream's reader reads from now on is dropped.
    void drop(Stream stream);

private:
    void read(Stream stream, HANDLE pipe);
    void push(Stream stream, std::string bytes);

    HANDLE wake_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<Piece> pieces_;
    std::size_t queued_ = 0;
    bool dropped_[2] = {false, false};
    bool closing_ = false;
    UniqueHandle pipes_[2];
    std::thread threads_[2];
};

} // namespace qrn::platform::windows
