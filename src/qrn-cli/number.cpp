// The `number` subcommand: gives the script's scenes, lines, cuts and stage
// directions their IDs, keeps the ID record, a backup of the previous text and
// the script's page beside it. Console only; no configuration, no run log.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/read_file.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/sha256.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"
#include "qrn-cli/lock.hpp"
#include "qrn-cli/subcommands.hpp"
#include "qrn-export/script_page.hpp"
#include "qrn-script/ids_record.hpp"
#include "qrn-script/numbering.hpp"
#include "qrn-script/parser.hpp"

namespace qrn {
namespace {

constexpr std::array<std::string_view, 3> OUTPUT_EXTENSIONS = {"ids", "bak", "html"};

// The output extension whose file would be the script itself, if any.
std::optional<std::string_view> output_collision(const std::filesystem::path& script)
{
    const std::string own = to_lower_full(path_to_utf8(script));
    for (std::string_view extension : OUTPUT_EXTENSIONS) {
        if (to_lower_full(path_to_utf8(with_extension(script, extension))) == own) return extension;
    }
    return std::nullopt;
}

// The record beside the script; a missing file is the empty record.
Result<IdsRecord> read_ids_record(const std::filesystem::path& path)
{
    auto text = read_file(path);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) return IdsRecord{};
        return fail(Error::from_io(text.error()));
    }
    if (!is_valid_utf8(*text)) return fail(ErrorKind::Format, "UTF-8 ではありません");
    return parse_ids_record(*text);
}

int stop(std::string_view message)
{
    print_error(message);
    return 2;
}

int stop(const Error& error) { return stop(error.to_string()); }

int stop(const Error& error, std::string_view closing)
{
    print_error(error.to_string());
    print_error(closing);
    return 2;
}

// The start-up tests, in their order; the first failure is the message.
Result<void> check_script(const std::filesystem::path& script)
{
    if (auto named = check_script_name(script); !named) return named;
    if (auto extension = output_collision(script))
        return fail(ErrorKind::Invalid,
                    fmt::format("台本のファイル名が出力ファイル(.{})と衝突します。台本の拡張子を .txt などに変えてください: {}",
                                *extension, path_to_utf8(script)));
    return check_script_file(script);
}

// The backup of the previous bytes, then the new script.
Result<void> replace_script(const std::filesystem::path& script, const std::string& old_text,
                            const std::string& new_text)
{
    if (auto backup = platform::write_file_plain(with_extension(script, "bak"), old_text); !backup)
        return fail(Error::from_io(backup.error()).context(".bak を書けません"));
    if (auto written = platform::write_atomic(script, new_text); !written)
        return fail(Error::from_io(written.error()).context("台本を書けません"));
    return {};
}

// Prints the diagnostics as warnings; true when there was any.
bool print_warnings(const std::vector<ScriptDiagnostic>& diagnostics)
{
    for (const ScriptDiagnostic& diagnostic : diagnostics) print_warning(format_diagnostic(diagnostic));
    return !diagnostics.empty();
}

} // namespace

int run_number(const std::filesystem::path& script)
{
    if (auto checked = check_script(script); !checked) return stop(checked.error());
    const auto lock = acquire_run_lock(script_folder(script));
    if (!lock) return stop(lock.error());

    const std::string shown = path_to_utf8(script);
    auto text = read_file_no_link(script);
    if (!text) return stop(Error::from_io(text.error()).context(shown).context("台本を読めません"));
    if (!is_valid_utf8(*text)) return stop(fmt::format("台本が UTF-8 ではありません: {}", shown));

    const std::filesystem::path ids_path = with_extension(script, "ids");
    auto record = read_ids_record(ids_path);
    if (!record)
        return stop(std::move(record.error()).context(path_to_utf8(ids_path)).context(".ids を読めません"),
                    "何も書き換えていません");

    const auto renumbered = renumber_script(*text, *record);
    if (!renumbered) {
        for (const ScriptDiagnostic& error : renumbered.error()) print_error(format_diagnostic(error));
        return stop("台本は書き換えていません");
    }
    bool warned = print_warnings(renumbered->warnings);

    // The record first: its numbers count as handed out whatever fails later.
    if (auto written = platform::write_atomic(ids_path, format_ids_record(renumbered->ids)); !written)
        return stop(Error::from_io(written.error()).context(".ids を書けません"), "台本は書き換えていません");
    if (renumbered->text != *text) {
        if (auto replaced = replace_script(script, *text, renumbered->text); !replaced) return stop(replaced.error());
    }

    // The problems of the script do not stop numbering; they only raise the exit code.
    Script parsed;
    const auto sections = parse_script(parsed, renumbered->text);
    warned = print_warnings(parsed.warnings) || warned;
    warned = print_warnings(parsed.errors) || warned;

    const std::string page = write_script_html(to_utf8_lossy(file_stem(script)), sections);
    if (auto written = platform::write_file_plain(with_extension(script, "html"), page); !written)
        return stop(Error::from_io(written.error()).context("台本HTMLを書けません"));

    print_info(fmt::format("台詞 {} 行、シーン {} 個、カット {} 個、ト書き {} 個に番号を付けました", renumbered->lines,
                           renumbered->scenes, renumbered->cuts, renumbered->notes));
    return warned ? 1 : 0;
}

} // namespace qrn
