// Arbitrary bytes through the script reader, the pre-build check and the
// script page: nothing may crash, and every diagnostic names a real line.
#include "qrn-core/parser.hpp"
#include "qrn-core/prebuild_check.hpp"
#include "qrn-export/script_page.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

void require_lines(const std::vector<qrn::ScriptDiagnostic>& diagnostics, std::size_t lines, bool zero_allowed)
{
    for (const auto& d : diagnostics) require(d.line <= lines && (zero_allowed || d.line > 0) && !d.message.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;

    qrn::Script script;
    const auto sections = qrn::parse_script(script, text);
    require_lines(script.warnings, lines, false);
    require_lines(script.errors, lines, false);

    const qrn::ScriptCheck check = qrn::check_script_for_build(sections);
    require_lines(check.warnings, lines, false);
    require_lines(check.errors, lines, false);

    const std::string page = qrn::write_script_html("fuzz", sections);
    require(page.ends_with("</body>\n</html>\n"));
    return 0;
}
