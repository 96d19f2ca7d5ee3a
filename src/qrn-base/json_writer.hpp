#pragma once
// The JSON writer of every document the tool writes. The form is fixed: two
// spaces of indentation per level, one member or element per line, `"key":
// value`, an empty object or array as `{}` or `[]` on its key's line, no line
// feed after the last closing bracket. Strings are written as UTF-8 with only
// the quotation mark, the backslash and the control characters escaped;
// floats in the shortest round-trip form with ".0" on whole values and an
// exponent only beyond 1e16 and below 1e-5 (a value that is not finite as
// null).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrn::json {

class Writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Names the member whose value comes next.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void number(double value);
    void string(std::string_view value);

    // The text written so far; the writer is empty afterwards.
    std::string take();

private:
    struct Level {
        bool empty = true;
    };

    void before_value();
    void new_line();

    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// Appends `value` in double quotes with the writer's escapes.
void append_quoted(std::string& out, std::string_view value);

} // namespace qrn::json
