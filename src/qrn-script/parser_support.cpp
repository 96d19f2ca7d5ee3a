/*
 * Splits "key=value" pieces at their first "=" with both sides trimmed, and builds the shared
 * warning for a parameter whose value is not a finite number.
 */
#include "qrn-script/parser_support.hpp"

#include "qrn-base/text.hpp"

#include <fmt/format.h>

namespace qrn {

std::optional<KeyValue> split_key_value(std::string_view piece)
{
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{trim(piece.substr(0, eq)), trim(piece.substr(eq + 1))};
}

std::string non_finite_param_message(std::string_view key)
{
    return fmt::format("パラメータ「{}」の値が有限の数値ではありません（このパラメータは無視されます）", key);
}

} // namespace qrn
