#include "qrn-config/config_toml.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <toml++/toml.h>

#include "qrn-base/text.hpp"

namespace qrn {

namespace {

// The TOML library builds nested tables recursively, and a key with tens of
// thousands of dotted parts exhausts the stack. No configuration comes near
// this many dots in the keys of one line, so such a text is refused before it
// is read. The decimal points of values do not count.
constexpr std::size_t MAX_DOTS_PER_LINE = 1000;

// Where the scan stands in the grammar, as far as telling keys from values
// needs: a key (or a table header) or a value, inside which arrays and inline
// tables nest; an inline table holds keys again.
class KeyDots {
public:
    // A line feed outside a multi-line string.
    void line_end()
    {
        dots_ = 0;
        if (nesting_.empty()) {
            place_ = Place::key;
            header_ = false;
        }
    }

    // A character outside strings and comments; false when it is a dot too many.
    bool take(char c)
    {
        if (place_ == Place::key) {
            if (c == '.') return ++dots_ <= MAX_DOTS_PER_LINE;
            if (c == '[' && nesting_.empty() && !header_) header_ = true;
            else if (c == ']' && header_) to_value();
            else if (c == '=') to_value();
            return true;
        }
        if (c == '[' || c == '{') {
            nesting_.push_back(c);
            if (c == '{') place_ = Place::key;
        } else if ((c == ']' || c == '}') && !nesting_.empty() && nesting_.back() == (c == ']' ? '[' : '{')) {
            nesting_.pop_back();
        } else if (c == ',' && !nesting_.empty() && nesting_.back() == '{') {
            place_ = Place::key;
        }
        return true;
    }

private:
    enum class Place { key, value };

    void to_value()
    {
        place_ = Place::value;
        header_ = false;
    }

    Place place_ = Place::key;
    bool header_ = false;     // inside the brackets of a table header
    std::string nesting_;     // '[' for an array, '{' for an inline table, innermost last
    std::size_t dots_ = 0;
};

// Finds the first line that holds more dots in its keys (outside strings and
// comments) than the limit allows.
std::optional<TomlFault> check_dot_count(std::string_view text)
{
    enum class State { plain, comment, basic, literal, multi_basic, multi_literal };
    State state = State::plain;
    KeyDots keys;
    const auto run_of = [&](std::size_t i, char quote) {
        std::size_t n = 0;
        while (i + n < text.size() && text[i + n] == quote) ++n;
        return n;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            if (state != State::multi_basic && state != State::multi_literal) {
                state = State::plain;
                keys.line_end();
            }
            continue;
        }
        switch (state) {
        case State::plain:
            if (c == '#') state = State::comment;
            else if (c == '"' || c == '\'') {
                const bool multi = run_of(i, c) >= 3;
                if (multi) i += 2;
                state = c == '"' ? (multi ? State::multi_basic : State::basic)
                                 : (multi ? State::multi_literal : State::literal);
            } else if (!keys.take(c)) {
                return TomlFault{{i, i + 1},
                                 "more than 1000 dots in the keys of one line; "
                                 "keys nested this deeply are not supported"};
            }
            break;
        case State::comment:
            break;
        case State::basic:
        case State::multi_basic:
            if (c == '\\') {
                if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
            } else if (c == '"' && (state == State::basic || run_of(i, '"') >= 3)) {
                if (state == State::multi_basic) i += std::min<std::size_t>(run_of(i, '"'), 5) - 1;
                state = State::plain;
            }
            break;
        case State::literal:
        case State::multi_literal:
            if (c == '\'' && (state == State::literal || run_of(i, '\'') >= 3)) {
                if (state == State::multi_literal) i += std::min<std::size_t>(run_of(i, '\''), 5) - 1;
                state = State::plain;
            }
            break;
        }
    }
    return std::nullopt;
}

std::vector<std::size_t> line_starts_of(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

// Byte length of the character at `offset` (1 for a stray byte, 0 at the end).
std::size_t char_length_at(std::string_view text, std::size_t offset)
{
    if (offset >= text.size()) return 0;
    const auto cp = decode_utf8(text, offset);
    return cp ? cp->length : 1;
}

} // namespace

struct TomlDocument::Impl {
    std::string text;
    std::vector<std::size_t> line_starts;
    toml::table table;

    // The library counts lines by line feeds and columns by code points.
    std::size_t offset_of(const toml::source_position& pos) const
    {
        if (pos.line == 0) return 0;
        if (pos.line > line_starts.size()) return text.size();
        std::size_t offset = line_starts[pos.line - 1];
        for (std::size_t col = 1; col < pos.column && offset < text.size() && text[offset] != '\n'; ++col)
            offset += char_length_at(text, offset);
        return offset;
    }

    Span span_of(const toml::source_region& region) const
    {
        const std::size_t begin = offset_of(region.begin);
        return {begin, std::max(begin, offset_of(region.end))};
    }
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

std::expected<TomlDocument, TomlFault> TomlDocument::parse(std::string_view text)
{
    if (auto fault = check_dot_count(text)) return std::unexpected(std::move(*fault));
    auto impl = std::make_unique<Impl>();
    impl->text = std::string(text);
    impl->line_starts = line_starts_of(text);
    try {
        impl->table = toml::parse(std::string_view(impl->text));
    } catch (const toml::parse_error& error) {
        const std::size_t at = impl->offset_of(error.source().begin);
        return std::unexpected(TomlFault{{at, at + char_length_at(impl->text, at)}, std::string(error.description())});
    }
    return TomlDocument(std::move(impl));
}

TomlValue TomlDocument::root() const { return TomlValue(&impl_->table, this, true); }

std::string_view TomlDocument::text() const { return impl_->text; }

namespace {

const toml::node& node_of(const void* node) { return *static_cast<const toml::node*>(node); }

} // namespace

TomlKind TomlValue::kind() const
{
    const toml::node& node = node_of(node_);
    switch (node.type()) {
    case toml::node_type::table:
        return node.as_table()->is_inline() ? TomlKind::inline_table : TomlKind::header_table;
    case toml::node_type::array: return TomlKind::array;
    case toml::node_type::string: return TomlKind::string;
    case toml::node_type::integer: return TomlKind::integer;
    case toml::node_type::floating_point: return TomlKind::floating;
    case toml::node_type::boolean: return TomlKind::boolean;
    default: return TomlKind::datetime;
    }
}

Span TomlValue::span() const
{
    if (root_) return {0, 0};
    return doc_->impl_->span_of(node_of(node_).source());
}

const std::string& TomlValue::as_string() const { return node_of(node_).as_string()->get(); }
std::int64_t TomlValue::as_integer() const { return node_of(node_).as_integer()->get(); }
double TomlValue::as_float() const { return node_of(node_).as_floating_point()->get(); }
bool TomlValue::as_boolean() const { return node_of(node_).as_boolean()->get(); }

std::vector<TomlValue> TomlValue::items() const
{
    std::vector<TomlValue> out;
    const toml::array& array = *node_of(node_).as_array();
    out.reserve(array.size());
    for (const toml::node& item : array) out.push_back(TomlValue(&item, doc_, false));
    return out;
}

std::vector<TomlEntry> TomlValue::entries() const
{
    // The library keeps keys sorted; their positions give the document order.
    struct Placed {
        toml::source_position at;
        TomlEntry entry;
    };
    std::vector<Placed> placed;
    const toml::table& table = *node_of(node_).as_table();
    placed.reserve(table.size());
    for (const auto& [key, node] : table)
        placed.push_back({key.source().begin, {key.str(), TomlValue(&node, doc_, false)}});
    // No two keys of one table start at the same place.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::pair(a.at.line, a.at.column) < std::pair(b.at.line, b.at.column);
    });
    std::vector<TomlEntry> out;
    out.reserve(placed.size());
    for (auto& p : placed) out.push_back(p.entry);
    return out;
}

TextPosition position_of(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_feed = before.rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    return {line, 1 + char_count(before.substr(line_start))};
}

std::string format_toml_fault(std::string_view text, const TomlFault& fault)
{
    const std::size_t begin = std::min(fault.span.begin, text.size());
    const TextPosition pos = position_of(text, begin);
    const std::size_t last_feed = text.substr(0, begin).rfind('\n');
    const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
    const std::string_view line = text.substr(line_start, text.find('\n', line_start) - line_start);

    const std::string number = std::to_string(pos.line);
    const std::string gutter(number.size() + 1, ' ');
    const std::size_t span_length = fault.span.end > begin ? fault.span.end - begin : 0;
    const std::size_t room = line.size() >= pos.column - 1 ? line.size() - (pos.column - 1) : 0;
    const std::size_t carets = std::max<std::size_t>(1, std::min(span_length, room));

    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(pos.column) + "\n";
    out += gutter + "|\n";
    out += number + " | ";
    out += line;
    out += "\n";
    out += gutter + "|" + std::string(pos.column, ' ') + std::string(carets, '^') + "\n";
    out += fault.message;
    out += "\n";
    return out;
}

} // namespace qrn
