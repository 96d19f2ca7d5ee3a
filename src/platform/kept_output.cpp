#include "platform/kept_output.hpp"

#include <algorithm>

namespace qrn::platform {

bool KeptOutput::add(std::string_view piece)
{
    if (over_limit_) return false;
    if (observer_) observer_(piece);
    if (sink_) {
        sink_(piece);
        return true;
    }
    if (cap_.over == OutputCap::Over::stop_child) {
        const std::size_t room = cap_.max_bytes - std::min(cap_.max_bytes, bytes_.size());
        bytes_.append(piece.substr(0, room));
        if (piece.size() > room) {
            cut_ = true;
            over_limit_ = true;
        }
        return !over_limit_;
    }
    bytes_.append(piece);
    // Cut back only once twice the cap is held, so each byte moves rarely.
    if (bytes_.size() > cap_.max_bytes && bytes_.size() - cap_.max_bytes > cap_.max_bytes) {
        bytes_.erase(0, bytes_.size() - cap_.max_bytes);
        cut_ = true;
    }
    return true;
}

std::string KeptOutput::take(bool& cut)
{
    if (bytes_.size() > cap_.max_bytes) {
        bytes_.erase(0, bytes_.size() - cap_.max_bytes);
        cut_ = true;
    }
    cut = cut_;
    return std::move(bytes_);
}

} // namespace qrn::platform
