// The `number` subcommand: gives the script's scenes, lines, cuts and stage
// directions their IDs, keeps the ID record, a backup of the previous text and
// the script's page beside it. Console only; no configuration, no run log.
//
// All the work that can fail for lack of memory (numbering, reading the new
// text, making the page) is done before the first file is replaced. The page
// and the backup are made in their temporaries on the way and only renamed
// into place in the order the files are written; the old text is let go as
// soon as its backup is made, and the parsed script once its page is.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/read_file.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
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

Error unreadable_script(const std::filesystem::path& script)
{
    return Error(ErrorKind::NotFound, fmt::format("台本を読めません: {}", path_to_utf8(script)));
}

// The record beside the script; a missing file is the empty record. A link is
// refused: its target could be any file of the user's.
Result<IdsRecord> read_ids_record(const std::filesystem::path& path)
{
    auto text = read_file_no_link(path);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) return IdsRecord{};
        return fail(Error::from_io(text.error()));
    }
    if (!is_valid_utf8(*text)) return fail(ErrorKind::Format, "UTF-8 ではありません");
    return parse_ids_record(*text);
}

// The script's bytes and permission bits; the path is no link (tested before).
struct ScriptFile {
    std::string text;
    std::uint32_t permission_bits = 0;
};

Result<ScriptFile> read_script(const std::filesystem::path& script)
{
    const auto unreadable = [&](const std::error_code& error) {
        return fail(Error::from_io(error).context(path_to_utf8(script)).context("台本を読めません"));
    };
    auto file = platform::File::open_read_regular(script, false);
    if (!file) return unreadable(file.error());
    const auto bits = file->permission_bits();
    if (!bits) return unreadable(bits.error());
    auto text = file->read_all(MAX_SCRIPT_BYTES);
    if (!text) return unreadable(text.error());
    return ScriptFile{std::move(*text), *bits};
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
    // "", ".", ".." and "/" name no file to number or to write beside.
    if (const auto name = final_name(script); !name || *name == ".") return fail(unreadable_script(script));
    if (auto extension = output_collision(script))
        return fail(ErrorKind::Invalid,
                    fmt::format("台本のファイル名が出力ファイル(.{})と衝突します。台本の拡張子を .txt などに変えてください: {}",
                                *extension, path_to_utf8(script)));
    return check_script_file(script);
}

// A file made whole in its temporary before anything is replaced, renamed into
// place at its turn. A failure while making it waits for that turn too.
class PreparedFile {
public:
    PreparedFile(const std::filesystem::path& target, std::uint32_t permission_bits)
    {
        auto writer = platform::UserFileWriter::create(target, permission_bits);
        if (writer) writer_.emplace(std::move(*writer));
        else error_ = writer.error();
    }

    void write(std::string_view bytes)
    {
        if (error_) return;
        if (auto written = writer_->write(bytes); !written) {
            error_ = written.error();
            writer_.reset(); // its temporary goes now, giving back the room it took
        }
    }

    Result<void> commit()
    {
        if (!error_) {
            if (auto done = writer_->commit(); !done) error_ = done.error();
        }
        writer_.reset();
        if (error_) return fail(Error::from_io(*error_));
        return {};
    }

private:
    std::optional<platform::UserFileWriter> writer_;
    std::optional<std::error_code> error_;
};

// Prints the diagnostics as warnings; true when there was any.
bool print_warnings(const std::vector<ScriptDiagnostic>& diagnostics)
{
    for (const ScriptDiagnostic& diagnostic : diagnostics) print_warning(format_diagnostic(diagnostic));
    return !diagnostics.empty();
}

// What the run has made before it writes: the new text and record, the
// problems of the new text, and the page and the backup in their temporaries.
struct Prepared {
    Renumbered renumbered;
    bool changed = false;
    std::optional<PreparedFile> backup;
    Script parsed;
    std::optional<PreparedFile> page;
};

// The work after the numbering: the backup of the old text (which is then let
// go), the new text read as a script, and its page.
void prepare_files(const std::filesystem::path& script, ScriptFile& old, Prepared& prepared)
{
    // The backup is the script's text and the page shows it: they get the
    // script's permissions, but never its read-only attribute on Windows.
    const std::uint32_t bits = platform::copy_permission_bits(old.permission_bits);
    prepared.changed = prepared.renumbered.text != old.text;
    if (prepared.changed) {
        prepared.backup.emplace(with_extension(script, "bak"), bits);
        prepared.backup->write(old.text);
    }
    std::string().swap(old.text);

    const auto sections = parse_script(prepared.parsed, prepared.renumbered.text);
    prepared.page.emplace(with_extension(script, "html"), bits);
    write_script_html(to_utf8_lossy(file_stem(script)), sections,
                      [&](std::string_view piece) { prepared.page->write(piece); });
}

// The writes in their order: the record, the backup, the script, the page.
int write_files(const std::filesystem::path& script, Prepared& prepared)
{
    const Renumbered& renumbered = prepared.renumbered;
    // The record first: its numbers count as handed out whatever fails later.
    const std::string record = format_ids_record(renumbered.ids);
    if (auto written = platform::write_atomic(with_extension(script, "ids"), record); !written)
        return stop(Error::from_io(written.error()).context(".ids を書けません"), "台本は書き換えていません");
    if (prepared.changed) {
        if (auto backup = prepared.backup->commit(); !backup)
            return stop(std::move(backup.error()).context(".bak を書けません"));
        if (auto written = platform::write_atomic(script, renumbered.text); !written)
            return stop(Error::from_io(written.error()).context("台本を書けません"));
    }

    // The problems of the script do not stop numbering; they only raise the exit code.
    bool warned = print_warnings(prepared.parsed.warnings);
    warned = print_warnings(prepared.parsed.errors) || warned;

    if (auto page = prepared.page->commit(); !page)
        return stop(std::move(page.error()).context("台本HTMLを書けません"));
    print_info(fmt::format("台詞 {} 行、シーン {} 個、カット {} 個、ト書き {} 個に番号を付けました", renumbered.lines,
                           renumbered.scenes, renumbered.cuts, renumbered.notes));
    return warned ? 1 : 0;
}

// The reads and the work before the first write; an exit code when the run
// stops there.
std::optional<int> prepare(const std::filesystem::path& script, Prepared& prepared, bool& warned)
{
    const std::string shown = path_to_utf8(script);
    auto old = read_script(script);
    if (!old) return stop(old.error());
    if (!is_valid_utf8(old->text)) return stop(fmt::format("台本が UTF-8 ではありません: {}", shown));

    const std::filesystem::path ids_path = with_extension(script, "ids");
    auto record = read_ids_record(ids_path);
    if (!record)
        return stop(std::move(record.error()).context(path_to_utf8(ids_path)).context(".ids を読めません"),
                    "何も書き換えていません");

    auto renumbered = renumber_script(old->text, *record);
    if (!renumbered) {
        for (const ScriptDiagnostic& error : renumbered.error()) print_error(format_diagnostic(error));
        return stop("台本は書き換えていません");
    }
    warned = print_warnings(renumbered->warnings);
    prepared.renumbered = std::move(*renumbered);
    prepare_files(script, *old, prepared);
    return std::nullopt;
}

int number_locked(const std::filesystem::path& script)
{
    Prepared prepared;
    bool warned = false;
    try {
        if (const auto stopped = prepare(script, prepared, warned)) return *stopped;
    } catch (const std::bad_alloc&) {
        // Nothing is replaced yet; the temporaries go with `prepared`.
        return stop(Error(ErrorKind::Internal, std::string(OUT_OF_MEMORY)), "何も書き換えていません");
    }
    const int written = write_files(script, prepared);
    return written == 0 && warned ? 1 : written;
}

} // namespace

int run_number(const std::filesystem::path& script)
{
    if (auto checked = check_script(script); !checked) return stop(checked.error());
    const auto lock = acquire_run_lock(script_folder(script));
    if (!lock) return stop(lock.error());
    return number_locked(script);
}

} // namespace qrn
