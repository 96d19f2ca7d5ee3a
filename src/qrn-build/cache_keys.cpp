/*
 * Builds the two work-cache keys as SHA-256 hex digests of texts that join a tag, the cache format
 * version and every input with "|". A change to the version, the take digest, the span or one of
 * these settings therefore gives a different key. key_decimal makes equal settings always give the
 * same text.
 */
#include "qrn-build/cache_keys.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-build/cache_file.hpp"

#include <fmt/format.h>

namespace qrn {

namespace {

// Shortest round-trip digits without exponent; a negative zero is "0".
std::string key_decimal(double value) { return format_number(value == 0.0 ? 0.0 : value); }

} // namespace

std::string resampled_cache_key(std::string_view take_sha256)
{
    return sha256_hex(fmt::format("resampled|v{}|48000|{}", CACHE_VERSION, take_sha256));
}

std::string lines_cache_key(std::string_view resampled_key, std::uint64_t src_start, std::uint64_t src_end,
                            const VoiceConfig& voice, const NormalizeConfig& normalize)
{
    // key_decimal turns -0.0 into 0.0, so the two zeros share one key. fmt writes dump_prefade as
    // "true" or "false", so switching it on or off also gives a new key.
    return sha256_hex(fmt::format("lines|v{}|{}|{}|{}|{}|{}|{}|{}|{}", CACHE_VERSION, resampled_key, src_start,
                                  src_end, key_decimal(voice.trim_threshold_db), key_decimal(normalize.target_lufs),
                                  key_decimal(normalize.max_boost_db), key_decimal(normalize.max_cut_db),
                                  normalize.dump_prefade));
}

} // namespace qrn
