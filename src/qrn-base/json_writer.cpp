/*
 * Writes JSON text into one growing buffer through a stream of calls, keeping one `Level` per open
 * object or array to decide commas and indentation. `before_value` runs ahead of every value and
 * container: it adds the comma and line break inside a container, but nothing at the top or right
 * after `key`, whose value stays on the key's line. For example, begin_object, key("a"),
 * integer(1), end_object gives "{\n  \"a\": 1\n}".
 */
#include "qrn-base/json_writer.hpp"

#include "qrn-base/numbers.hpp"

#include <charconv>
#include <utility>

namespace qrn::json {

void append_quoted(std::string& out, std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Unescaped bytes are copied in runs from `run` up to each byte that needs an escape; bytes
    // 0x80 and above pass through, so UTF-8 sequences stay whole, and DEL is not escaped.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(value.substr(run));
    out += '"';
}

void Writer::new_line()
{
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

void Writer::before_value()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    new_line();
}

void Writer::key(std::string_view name)
{
    // Called only inside an object, so `levels_` must not be empty here.
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    new_line();
    append_quoted(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void Writer::begin_object()
{
    before_value();
    out_ += '{';
    levels_.push_back({});
}

void Writer::begin_array()
{
    before_value();
    out_ += '[';
    levels_.push_back({});
}

void Writer::end_object()
{
    // The level is popped before the line break, so the closing bracket is indented one level less
    // than the members; a container with no members closes as "{}" or "[]".
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) new_line();
    out_ += '}';
}

void Writer::end_array()
{
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) new_line();
    out_ += ']';
}

void Writer::null()
{
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value)
{
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value)
{
    before_value();
    // 24 bytes hold the longest 64-bit integer: 20 digits unsigned, or 19 digits and a minus sign.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out_.append(buf, end);
}

void Writer::unsigned_integer(std::uint64_t value)
{
    before_value();
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out_.append(buf, end);
}

void Writer::number(double value)
{
    before_value();
    out_ += format_json_number(value);
}

void Writer::string(std::string_view value)
{
    before_value();
    append_quoted(out_, value);
}

std::string Writer::take()
{
    // Clears the nesting state as well, so the next document starts at the top level.
    levels_.clear();
    after_key_ = false;
    return std::exchange(out_, {});
}

} // namespace qrn::json
