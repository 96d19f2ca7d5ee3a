#pragma once
// The keys of the work cache: digests of texts that name everything a
// cached file was made from, so that any change of the take's bytes or of a
// setting that shapes the line gives a new key.

#include "qrn-config/config.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

// The key of a take converted to 48 kHz, from the digest of its bytes.
std::string resampled_cache_key(std::string_view take_sha256);

// The key of a finished line (and of its copy before the edge fades): the
// take's resampled key, the kept span and the trimming and loudness settings.
// The head and tail margins enter through the span.
std::string lines_cache_key(std::string_view resampled_key, std::uint64_t src_start, std::uint64_t src_end,
                            const VoiceConfig& voice, const NormalizeConfig& normalize);

} // namespace qrn
