#pragma once
// The modules under which the engine layer reports what it does.

#include <string_view>

namespace qrn::engine_log {

inline constexpr std::string_view engine = "qrn_engines::engine";
inline constexpr std::string_view http_engine = "qrn_engines::http_engine";
inline constexpr std::string_view xtts_engine = "qrn_engines::xtts_engine";
inline constexpr std::string_view discover = "qrn_engines::discover";
inline constexpr std::string_view lock = "qrn_engines::lock";
inline constexpr std::string_view process = "qrn_engines::process";

} // namespace qrn::engine_log
