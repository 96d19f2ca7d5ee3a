#include "platform/posix/captured_stream.hpp"

namespace qrn::platform {

void CapturedStream::read_ready()
{
    char buffer[65536];
    auto n = pipe_.read_some(buffer, sizeof buffer);
    if (!n || *n == 0 || !kept_.add(std::string_view(buffer, *n))) close();
}

} // namespace qrn::platform
