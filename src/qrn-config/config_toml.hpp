#pragma once
// A read-only view of a TOML document for the configuration readers: kinds,
// byte spans and tables in document order. The TOML library stays behind it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// Byte offsets into the document text, end exclusive.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

// A fault with its place in the text: a syntax error or a mapping error.
struct TomlFault {
    Span span;
    std::string message;
};

enum class TomlKind { string, integer, floating, boolean, datetime, array, inline_table, header_table };

class TomlDocument;
struct TomlEntry;

class TomlValue {
public:
    TomlKind kind() const;
    Span span() const;
    bool is_table() const { return kind() == TomlKind::inline_table || kind() == TomlKind::header_table; }

    // Each accessor requires the matching kind.
    const std::string& as_string() const;
    std::int64_t as_integer() const;
    double as_float() const;
    bool as_boolean() const;
    std::vector<TomlValue> items() const;   // array elements in order
    std::vector<TomlEntry> entries() const; // table entries in document order

private:
    friend class TomlDocument;
    TomlValue(const void* node, const TomlDocument* doc, bool root) : node_(node), doc_(doc), root_(root) {}

    const void* node_;
    const TomlDocument* doc_;
    bool root_;
};

struct TomlEntry {
    std::string_view key;
    TomlValue value;
};

class TomlDocument {
public:
    // Reads `text`, which must be UTF-8 without a byte-order mark.
    static std::expected<TomlDocument, TomlFault> parse(std::string_view text);

    TomlDocument(TomlDocument&&) noexcept;
    TomlDocument& operator=(TomlDocument&&) noexcept;
    ~TomlDocument();

    // The top-level table; its span is the empty span at the start.
    TomlValue root() const;
    std::string_view text() const;

private:
    friend class TomlValue;
    struct Impl;
    explicit TomlDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The error text of a fault: position line, gutter, source line, carets and
// message, each line ending in a line feed.
std::string format_toml_fault(std::string_view text, const TomlFault& fault);

// 1-based line and column (in characters) of a byte offset.
struct TextPosition {
    std::size_t line;
    std::size_t column;
};
TextPosition position_of(std::string_view text, std::size_t offset);

} // namespace qrn
