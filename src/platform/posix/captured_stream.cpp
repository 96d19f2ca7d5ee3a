#include "platform/posix/captured_stream.hpp"

#include <algorithm>

namespace qrn::platform {

void CapturedStream::read_ready()
{
    char buffer[65536];
    auto n = pipe_.read_some(buffer, sizeof buffer);
    if (!n || *n == 0) {
        close();
        return;
    }
    if (observer_) observer_(std::string_view(buffer, *n));
    keep(buffer, *n);
}

void CapturedStream::keep(const char* data, std::size_t size)
{
    if (sink_) {
        sink_(std::string_view(data, size));
        return;
    }
    if (cap_.over == OutputCap::Over::stop_child) {
        const std::size_t room = cap_.max_bytes - std::min(cap_.max_bytes, bytes_.size());
        bytes_.append(data, std::min(room, size));
        if (size > room) {
            cut_ = true;
            over_limit_ = true;
            close();
        }
        return;
    }
    bytes_.append(data, size);
    // Cut back only once twice the cap is held, so each byte moves rarely.
    if (bytes_.size() > cap_.max_bytes && bytes_.size() - cap_.max_bytes > cap_.max_bytes) {
        bytes_.erase(0, bytes_.size() - cap_.max_bytes);
        cut_ = true;
    }
}

std::string CapturedStream::take(bool& cut)
{
    if (bytes_.size() > cap_.max_bytes) {
        bytes_.erase(0, bytes_.size() - cap_.max_bytes);
        cut_ = true;
    }
    cut = cut_;
    return std::move(bytes_);
}

} // namespace qrn::platform
