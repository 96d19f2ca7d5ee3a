#pragma once
// What an engine wrote becomes a voice file the rest of the build can use:
// mono 48 kHz output with 16, 24 or 32-bit integer or 32-bit float samples is
// kept byte for byte; other integer widths of 8 to 32 bits, other channel
// counts and other rates are mixed down, resampled and written again as
// mono 48 kHz 32-bit float; anything else, and anything longer than an hour
// at 48 kHz, is refused.

#include "qrn-base/error.hpp"

#include <filesystem>

namespace qrn {

// Checks the file in place and, where needed, rewrites it converted.
Result<void> accept_engine_output(const std::filesystem::path& path);

} // namespace qrn
