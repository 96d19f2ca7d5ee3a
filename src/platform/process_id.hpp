#pragma once
// The system's number for a process.

#include <cstdint>

namespace qrn::platform {

using ProcessId = std::int32_t;

} // namespace qrn::platform
