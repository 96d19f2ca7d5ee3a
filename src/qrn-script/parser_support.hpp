#pragma once
// Small pieces the script readers share.

#include <optional>
#include <string>
#include <string_view>

namespace qrn {

// A "key=value" piece cut at its first "=", both sides trimmed.
struct KeyValue {
    std::string_view key;
    std::string_view value;
};
std::optional<KeyValue> split_key_value(std::string_view piece);

// The warning for a parameter whose value reads as a number but is not finite.
std::string non_finite_param_message(std::string_view key);

} // namespace qrn
