// Arbitrary bytes through the script reader, the numbering, the pre-build
// check and the script page, as `number` and `build` use them. Nothing may
// crash, every diagnostic names a real line, and after a successful
// numbering every dialogue line the reader finds carries an ID.
//
// Input: the script text, optionally followed by a NUL byte and an ID record.
#include "qrn-export/script_page.hpp"
#include "qrn-script/ids_record.hpp"
#include "qrn-script/numbering.hpp"
#include "qrn-script/parser.hpp"
#include "qrn-script/prebuild_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

std::size_t line_count(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void require_lines(const std::vector<qrn::ScriptDiagnostic>& diagnostics, std::size_t lines)
{
    for (const auto& d : diagnostics) require(d.line >= 1 && d.line <= lines && !d.message.empty());
}

std::vector<qrn::SceneSection> parse_and_check(std::string_view text)
{
    qrn::Script script;
    auto sections = qrn::parse_script(script, text);
    const std::size_t lines = line_count(text);
    require_lines(script.warnings, lines);
    require_lines(script.errors, lines);

    const qrn::ScriptCheck check = qrn::check_script_for_build(sections);
    require_lines(check.warnings, lines);
    require_lines(check.errors, lines);

    require(qrn::write_script_html("fuzz", sections).ends_with("</body>\n</html>\n"));
    return sections;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    qrn::IdsRecord record;
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        record = qrn::parse_ids_record(text.substr(nul + 1));
        text = text.substr(0, nul);
    }

    parse_and_check(text);

    const auto renumbered = qrn::renumber_script(text, record);
    if (!renumbered) return 0;
    for (const auto& section : parse_and_check(renumbered->text))
        for (const auto& item : section.items)
            if (const auto* line = std::get_if<qrn::item::Dialogue>(&item)) require(line->id.has_value());
    return 0;
}
