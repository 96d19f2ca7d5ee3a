#pragma once
// Unicode case mapping of whole texts.

#include <string>
#include <string_view>

namespace qrn {

// Full Unicode lower-casing, independent of any locale (so İ becomes i and a
// combining dot, and a final Σ becomes ς). Invalid UTF-8 is read as U+FFFD.
std::string to_lower_full(std::string_view text);

} // namespace qrn
