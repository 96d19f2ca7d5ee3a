/*
 * Parses JSON text into Value trees that remember the byte offset where each value or key starts,
 * so that errors can give a position. Parser is a recursive-descent pass over one string_view:
 * parse_value dispatches on the first character, and containers recurse with a depth capped at
 * max_depth. Each failure records one Error with its line and column in error_, then unwinds
 * through empty optionals up to run, which also rejects trailing text. Numbers become UInt, Int or
 * Float by their form and size, and strings are unescaped and checked as UTF-8.
 */
#include "qrn-base/json_reader.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace qrn::json {

Value::Value(Kind kind, std::size_t offset) : kind_(kind), offset_(offset) {}

Value Value::null(std::size_t offset) { return Value(Kind::Null, offset); }

Value Value::boolean(bool b, std::size_t offset)
{
    Value v(Kind::Bool, offset);
    // The scalars share one storage field. Only the member that matches kind_ is written, and
    // as_double reads it by kind.
    v.scalar_.b = b;
    return v;
}

Value Value::unsigned_integer(std::uint64_t u, std::size_t offset)
{
    Value v(Kind::UInt, offset);
    v.scalar_.u = u;
    return v;
}

Value Value::signed_integer(std::int64_t i, std::size_t offset)
{
    Value v(Kind::Int, offset);
    v.scalar_.i = i;
    return v;
}

Value Value::floating(double f, std::size_t offset)
{
    Value v(Kind::Float, offset);
    v.scalar_.f = f;
    return v;
}

Value Value::string(std::string s, std::size_t offset)
{
    Value v(Kind::String, offset);
    v.payload_ = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items, std::size_t offset)
{
    Value v(Kind::Array, offset);
    v.payload_ = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members, std::size_t offset)
{
    Value v(Kind::Object, offset);
    v.payload_ = std::move(members);
    return v;
}

namespace {

template <class T>
const T& payload_or_empty(const auto& payload)
{
    // Asking for the wrong payload returns a static empty value, so as_string on a number is empty
    // and items() on an object has no elements.
    static const T empty;
    const T* p = std::get_if<T>(&payload);
    return p ? *p : empty;
}

} // namespace

const std::string& Value::as_string() const { return payload_or_empty<std::string>(payload_); }
const std::vector<Value>& Value::items() const { return payload_or_empty<std::vector<Value>>(payload_); }
const std::vector<Member>& Value::members() const { return payload_or_empty<std::vector<Member>>(payload_); }

double Value::as_double() const
{
    switch (kind_) {
    // Integers above 2^53 lose precision in this conversion; a value that is not a number reads as
    // 0.
    case Kind::UInt: return static_cast<double>(scalar_.u);
    case Kind::Int: return static_cast<double>(scalar_.i);
    case Kind::Float: return scalar_.f;
    default: return 0.0;
    }
}

std::vector<const Member*> members_by_key(const Value& object)
{
    std::vector<const Member*> out;
    out.reserve(object.members().size());
    // The pointers refer to members of this one object, so the pointer comparison below orders
    // equal keys as they were written.
    for (const auto& m : object.members()) out.push_back(&m);
    // Equal keys stay in text order (the members lie in one array), so the
    // last written of a repeated key comes last: keep that one.
    std::sort(out.begin(), out.end(), [](const Member* a, const Member* b) {
        const int order = a->key.compare(b->key);
        return order < 0 || (order == 0 && a < b);
    });
    // Example: keys b, a, b sort to a, b, b, and the loop keeps a and the second b.
    std::vector<const Member*> unique;
    unique.reserve(out.size());
    // A member is kept only when the next one has a different key, that is, when it is the last of
    // its run.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (i + 1 == out.size() || out[i + 1]->key != out[i]->key) unique.push_back(out[i]);
    return unique;
}

TextPosition position_at(std::string_view text, std::size_t offset)
{
    // Offsets past the end are clamped. The line count grows by each newline before the offset;
    // the column counts the characters from the last line start up to the offset.
    offset = std::min(offset, text.size());
    TextPosition pos;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++pos.line;
            line_start = i + 1;
        }
    }
    // Characters, not bytes: continuation bytes do not start a character.
    for (std::size_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++pos.column;
    return pos;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Value> run()
    {
        // parse_value returns empty only after fail() has set error_, so error_ holds the error
        // here.
        auto value = parse_value(0);
        if (!value) return std::unexpected(*error_);
        skip_white_space();
        // Only white space may follow the top-level value, so "1 2" fails at the 2.
        if (pos_ != text_.size()) return std::unexpected(make_error("trailing characters", pos_));
        return std::move(*value);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<Error> error_;
    // Per nesting level, where the elements of the open array or object
    // gather before they move into a vector of the right size: one
    // allocation per container instead of one per growth step.
    std::vector<std::vector<Value>> item_scratch_ = std::vector<std::vector<Value>>(max_depth + 1);
    std::vector<std::vector<Member>> member_scratch_ = std::vector<std::vector<Member>>(max_depth + 1);

    template <class T>
    static std::vector<T> take(std::vector<T>& gathered)
    {
        // The result has exactly the gathered elements; the scratch vector keeps its capacity for
        // the next container at that depth.
        std::vector<T> out(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
        gathered.clear();
        return out;
    }

    // "{description} at line {L} column {C}"
    Error make_error(std::string_view description, std::size_t at) const
    {
        const TextPosition position = position_at(text_, at);
        return Error(ErrorKind::Format,
                     fmt::format("{} at line {} column {}", description, position.line, position.column));
    }

    // Records the first error; the value returned only unwinds the parse.
    std::optional<Value> fail(std::string_view description, std::size_t at)
    {
        // Every caller returns right after this, so the error recorded here is the one run
        // reports.
        error_ = make_error(description, at);
        return std::nullopt;
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // Callers check at_end() before calling this.
    char peek() const { return text_[pos_]; }

    void skip_white_space()
    {
        while (!at_end()) {
            const char c = peek();
            // Only the four JSON white space characters are skipped.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    std::optional<Value> parse_value(std::size_t depth)
    {
        skip_white_space();
        if (at_end()) return fail("EOF while parsing a value", pos_);
        const std::size_t start = pos_;
        switch (peek()) {
        // Depth counts open containers, so the top-level array or object is at depth 1.
        case '{': return parse_object(depth + 1);
        case '[': return parse_array(depth + 1);
        case '"': {
            auto s = parse_string();
            if (!s) return std::nullopt;
            return Value::string(std::move(*s), start);
        }
        // Literals are matched letter by letter: "tru" at the end is EOF, and "trux" fails at the
        // x.
        case 't': return parse_literal("true", Value::boolean(true, start));
        case 'f': return parse_literal("false", Value::boolean(false, start));
        case 'n': return parse_literal("null", Value::null(start));
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
            return fail("expected value", pos_);
        }
    }

    std::optional<Value> parse_literal(std::string_view word, Value value)
    {
        for (char c : word) {
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (peek() != c) return fail("expected ident", pos_);
            ++pos_;
        }
        return value;
    }

    std::optional<Value> parse_number()
    {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        const auto digit_here = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        // A lone '-' fails here: at the end as EOF, otherwise at the character after it.
        if (!digit_here()) return fail(at_end() ? "EOF while parsing a value" : "invalid number", pos_);
        // A leading 0 takes no more digits, so in "012" the 0 is the number and the 1 then fails
        // as trailing characters or as a missing separator.
        if (peek() == '0') {
            ++pos_;
        } else {
            while (digit_here()) ++pos_;
        }
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            ++pos_;
            // A '.' or an exponent must be followed by a digit, so "1." and "1e" fail, as EOF when
            // at the end.
            if (!digit_here()) return fail(at_end() ? "EOF while parsing a value" : "invalid number", pos_);
            while (digit_here()) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit_here()) return fail(at_end() ? "EOF while parsing a value" : "invalid number", pos_);
            while (digit_here()) ++pos_;
        }
        const std::string_view written = text_.substr(start, pos_ - start);
        if (integer) {
            const char* first = written.data();
            const char* last = written.data() + written.size();
            // Negative integers go to int64 and all others to uint64, so "-0" is Int 0 and
            // 18446744073709551615 still fits as UInt.
            if (negative) {
                std::int64_t i = 0;
                const auto [end, ec] = std::from_chars(first, last, i);
                if (ec == std::errc() && end == last) return Value::signed_integer(i, start);
            } else {
                std::uint64_t u = 0;
                const auto [end, ec] = std::from_chars(first, last, u);
                if (ec == std::errc() && end == last) return Value::unsigned_integer(u, start);
            }
            // Too large for 64 bits: it becomes a float.
        }
        const auto f = parse_f64(written);
        // An out-of-range value such as 1e400 is refused, with the position at the number's start.
        if (!f || !std::isfinite(*f)) return fail("number out of range", start);
        return Value::floating(*f, start);
    }

    std::optional<unsigned> hex4()
    {
        unsigned code = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return std::nullopt;
            const auto digit = hex_digit_value(peek());
            if (!digit) return std::nullopt;
            // Four hex digits give a code from 0 to 0xFFFF. A missing or non-hex digit leaves pos_
            // on it, where the error points.
            code = code * 16 + *digit;
            ++pos_;
        }
        return code;
    }

    // After the backslash of a \u escape; appends the character it names.
    bool parse_unicode_escape(std::string& out, std::size_t escape_start)
    {
        const auto eof_or_invalid = [&](std::string_view invalid) {
            fail(at_end() ? "EOF while parsing a string" : invalid, pos_);
            return false;
        };
        ++pos_; // the 'u'
        auto first = hex4();
        if (!first) return eof_or_invalid("invalid escape");
        char32_t cp = *first;
        // A low surrogate cannot begin a pair, so it is refused at the escape's backslash.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("lone surrogate in \\u escape", escape_start);
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::string_view next = text_.substr(pos_, 2);
            if (next != "\\u") {
                // The text may end before the low half could come.
                if (next.empty() || next == "\\") {
                    fail("EOF while parsing a string", text_.size());
                    return false;
                }
                fail("lone surrogate in \\u escape", escape_start);
                return false;
            }
            pos_ += 2;
            auto second = hex4();
            if (!second) return eof_or_invalid("invalid escape");
            if (*second < 0xDC00 || *second > 0xDFFF) {
                fail("lone surrogate in \\u escape", escape_start);
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }

    std::optional<std::string> parse_string()
    {
        ++pos_; // the opening quote
        std::string out;
        for (;;) {
            // Copy the plain run in one go.
            const std::size_t run = pos_;
            while (!at_end()) {
                const unsigned char c = static_cast<unsigned char>(peek());
                // The run stops at anything that needs a check: the quote, a backslash, a control
                // byte or a non-ASCII byte.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.substr(run, pos_ - run));
            if (at_end()) {
                fail("EOF while parsing a string", pos_);
                return std::nullopt;
            }
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Raw control characters are refused; they can only appear in a string through
            // escapes.
            if (c < 0x20) {
                fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
                return std::nullopt;
            }
            if (c >= 0x80) {
                // decode_utf8 checks one multi-byte sequence at pos_, and its bytes are copied as
                // written.
                const auto cp = decode_utf8(text_, pos_);
                if (!cp) {
                    fail("invalid UTF-8", pos_);
                    return std::nullopt;
                }
                out.append(text_.substr(pos_, cp->length));
                pos_ += cp->length;
                continue;
            }
            // Only a backslash reaches this point.
            if (!parse_escape(out)) return std::nullopt;
        }
    }

    bool parse_escape(std::string& out)
    {
        const std::size_t escape_start = pos_;
        ++pos_; // the backslash
        if (at_end()) {
            fail("EOF while parsing a string", pos_);
            return false;
        }
        switch (peek()) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': return parse_unicode_escape(out, escape_start);
        default:
            // The error points at the character after the backslash, such as the x of \x.
            fail("invalid escape", pos_);
            return false;
        }
        ++pos_;
        return true;
    }

    std::optional<Value> parse_array(std::size_t depth)
    {
        const std::size_t start = pos_;
        // The check comes before the bracket is consumed, so the error points at the bracket that
        // goes one level too deep.
        if (depth > max_depth) return fail("recursion limit exceeded", start);
        ++pos_;
        skip_white_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return Value::array({}, start);
        }
        // An item recurses into depth+1 and above, so this level's scratch is untouched until the
        // array closes.
        auto& items = item_scratch_[depth];
        items.clear();
        for (;;) {
            auto item = parse_value(depth);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
            skip_white_space();
            if (at_end()) return fail("EOF while parsing a list", pos_);
            if (peek() == ']') {
                ++pos_;
                return Value::array(take(items), start);
            }
            // Anything else after an item, including a second value, fails here.
            if (peek() != ',') return fail("expected `,` or `]`", pos_);
            ++pos_;
            skip_white_space();
            // "[1,]" is refused as a trailing comma; "[1,,2]" instead fails in parse_value as
            // expected value.
            if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
        }
    }

    std::optional<Value> parse_object(std::size_t depth)
    {
        const std::size_t start = pos_;
        if (depth > max_depth) return fail("recursion limit exceeded", start);
        ++pos_;
        skip_white_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return Value::object({}, start);
        }
        auto& members = member_scratch_[depth];
        members.clear();
        for (;;) {
            skip_white_space();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            // An empty object already returned above, so a '}' where a key belongs can only follow
            // a comma.
            if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string", pos_);
            const std::size_t key_offset = pos_;
            auto key = parse_string();
            if (!key) return std::nullopt;
            skip_white_space();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            // The position of the error is where the colon was expected, after any white space.
            if (peek() != ':') return fail("expected `:`", pos_);
            ++pos_;
            auto value = parse_value(depth);
            if (!value) return std::nullopt;
            // Repeated keys are all kept in text order; members_by_key later keeps the last one.
            members.push_back(Member{std::move(*key), key_offset, std::move(*value)});
            skip_white_space();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() == '}') {
                ++pos_;
                return Value::object(take(members), start);
            }
            if (peek() != ',') return fail("expected `,` or `}`", pos_);
            ++pos_;
        }
    }
};

} // namespace

// Each call builds a new Parser, so its scratch vectors and error belong to this parse alone.
Result<Value> parse(std::string_view text) { return Parser(text).run(); }

} // namespace qrn::json
