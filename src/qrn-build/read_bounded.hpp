#pragma once
// Whole-file reads for the build: regular files only, never more than a
// stated number of bytes, so that a FIFO, a device or a runaway file cannot
// stall or exhaust a run.

#include "platform/io_result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qrn {

// The bytes of a regular file of at most `max_bytes`; a link is refused
// unless `follow_links`.
platform::IoResult<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                  bool follow_links);

} // namespace qrn
