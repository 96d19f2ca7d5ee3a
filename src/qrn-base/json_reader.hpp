#pragma once
// The strict JSON reader behind every document the tool reads back. It turns
// a text into a generic value and nothing more: members stay in text order
// with repeated keys kept, and every value knows where it began, so that each
// document's reading applies its own rules (the last of a repeated key wins,
// or a repeated key is refused) and can name positions.
//
// Strictness: one value, then only spaces, tabs, line feeds and carriage
// returns; no byte-order mark; valid UTF-8 inside strings; at most
// `max_depth` nested arrays and objects; numbers beyond the range of a double
// refused. A number written as a non-negative integer is `UInt`, a negative
// integer `Int`, anything with a fraction or an exponent (or an integer too
// large for 64 bits) `Float`.

#include "qrn-base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qrn::json {

inline constexpr std::size_t max_depth = 128;

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Member;

class Value {
public:
    Value() = default;

    static Value null(std::size_t offset);
    static Value boolean(bool b, std::size_t offset);
    static Value unsigned_integer(std::uint64_t u, std::size_t offset);
    static Value signed_integer(std::int64_t i, std::size_t offset);
    static Value floating(double f, std::size_t offset);
    static Value string(std::string s, std::size_t offset);
    static Value array(std::vector<Value> items, std::size_t offset);
    static Value object(std::vector<Member> members, std::size_t offset);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_integer() const { return kind_ == Kind::UInt || kind_ == Kind::Int; }
    bool is_number() const { return is_integer() || kind_ == Kind::Float; }

    // Each accessor is for its own kind only (another kind reads as empty).
    bool as_bool() const { return scalar_.b; }
    std::uint64_t as_uint() const { return scalar_.u; }
    std::int64_t as_int() const { return scalar_.i; }
    double as_float() const { return scalar_.f; }
    // Any number as the nearest double.
    double as_double() const;
    const std::string& as_string() const;
    const std::vector<Value>& items() const;
    // In text order; a key written twice appears twice.
    const std::vector<Member>& members() const;

    // Byte offset in the text of the value's first character.
    std::size_t offset() const { return offset_; }

private:
    Value(Kind kind, std::size_t offset);

    Kind kind_ = Kind::Null;
    union {
        bool b;
        std::uint64_t u;
        std::int64_t i;
        double f;
    } scalar_{.u = 0};
    std::size_t offset_ = 0;
    std::variant<std::monostate, std::string, std::vector<Value>, std::vector<Member>> payload_;
};

struct Member {
    std::string key;
    std::size_t key_offset = 0; // byte offset of the key's opening quote
    Value value;
};

// One member per key, the later of a repeated key, in ascending byte order of
// the keys: an object as a map would hold it.
std::vector<const Member*> members_by_key(const Value& object);

// Line and column of a byte offset, both from 1; the column counts
// characters from the start of the line.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};
TextPosition position_at(std::string_view text, std::size_t offset);

// The value, or a Format error "{description} at line {L} column {C}" naming
// what was wrong in the reader's words and where it was found.
Result<Value> parse(std::string_view text);

} // namespace qrn::json
