#pragma once
// Strict reading of bubbles.json and of the placements in the editor's
// requests. Each structure comes from an object holding only its own keys,
// each at most once, or from an array of its fields in declared order;
// numbers are integers within each field's range. A refusal names what was
// wrong and the line and column where reading stopped.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-base/json_reader.hpp"
#include "qrn-render/bubbles_file.hpp"

namespace qrn {

// Why a value was refused, and the byte offset in the text where reading
// stopped.
struct ReadFault {
    std::string description;
    std::size_t offset = 0;

    friend bool operator==(const ReadFault&, const ReadFault&) = default;
};

template <class T>
using Reading = std::expected<T, ReadFault>;

// One placement from a value parsed out of `text`.
Reading<Placed> read_placed(std::string_view text, const json::Value& value);

// "{description} at line {L} column {C}".
std::string fault_message(std::string_view text, const ReadFault& fault);

// The file as written, unchecked; a syntax or reading error is a Format
// error whose text is the message above.
Result<BubblesFile> parse_bubbles_json(std::string_view text);

// The file when it reads and passes validation; otherwise the reading
// error alone, or every message of the validation.
std::expected<BubblesFile, std::vector<std::string>> load_bubbles_file(std::string_view text);

} // namespace qrn
