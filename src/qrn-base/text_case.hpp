#pragma once
// Case mapping: full Unicode for whole texts, ASCII-only for fixed names.

#include <cstddef>
#include <string>
#include <string_view>

namespace qrn {

// Full Unicode lower-casing, independent of any locale (so İ becomes i and a
// combining dot, and a final Σ becomes ς). Invalid UTF-8 is read as U+FFFD.
std::string to_lower_full(std::string_view text);

// A-Z to a-z; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal once ASCII letters are folded; other bytes must match exactly.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

} // namespace qrn
