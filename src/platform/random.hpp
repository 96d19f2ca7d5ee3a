#pragma once
// Bytes from the system's random source, for session tokens and the names of
// temporary files.

#include <cstddef>
#include <span>

#include "platform/io_result.hpp"

namespace qrn::platform {

// Fills `out` whole or fails; never falls back to a weaker source.
IoResult<void> random_bytes(std::span<std::byte> out);

} // namespace qrn::platform
