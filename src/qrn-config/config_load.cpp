/*
 * Turns configuration bytes into a Config in stages: a UTF-8 check, removal of a byte-order mark,
 * TOML parsing, mapping of the sections, then the engine tables from the remaining top-level keys.
 * The first fault of any stage becomes one formatted error. load_checked_config picks the --config
 * file or the built-in text, wraps a load error with the path, and then validates, keeping load
 * failures apart from validation failures.
 */
#include "qrn-config/config_load.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>


#include "platform/io_result.hpp"
#include "platform/read_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-config/config_record.hpp"
#include "qrn-config/config_sections.hpp"
#include "qrn-config/config_toml.hpp"
#include "qrn-config/config_validate.hpp"

namespace qrn {

namespace {

constexpr Field<Config> SECTION_FIELDS[] = {
    field<&Config::audio>("audio", Need::required),
    field<&Config::bgm>("bgm", Need::required),
    field<&Config::export_>("export"),
    field<&Config::voice>("voice"),
    field<&Config::normalize>("normalize"),
    field<&Config::mix>("mix"),
    field<&Config::render>("render"),
    field<&Config::prompts>("prompts"),
};

bool is_section_name(std::string_view key)
{
    // A linear search over the eight section keys; every other top-level key is handed to the
    // engine reader.
    return std::ranges::any_of(SECTION_FIELDS, [&](const Field<Config>& f) { return f.key == key; });
}

// Sections are read as they come; a missing [audio] or [bgm] is reported
// after them, and the engine tables, from the remaining keys, last.
std::expected<Config, TomlFault> read_config(const TomlValue& root)
{
    const std::vector<TomlEntry> entries = root.entries();
    auto config = read_entries(root, entries, RecordLayout<Config>{"struct Config", SECTION_FIELDS});
    if (!config) return config;
    std::vector<TomlEntry> rest;
    // A key that is neither a section nor an engine key is skipped by both readers without a
    // fault.
    std::ranges::copy_if(entries, std::back_inserter(rest), [](const TomlEntry& e) { return !is_section_name(e.key); });
    auto engines = read_engines(root, rest);
    if (!engines) return std::unexpected(std::move(engines.error()));
    config->engines = std::move(*engines);
    return config;
}

std::expected<Config, TomlFault> parse_and_read_config(std::string_view text)
{
    auto document = TomlDocument::parse(text);
    if (!document) return std::unexpected(std::move(document.error()));
    return read_config(document->root());
}

} // namespace

Result<Config> load_config_text(std::string_view bytes)
{
    if (!is_valid_utf8(bytes)) return fail(Error::from_io(platform::PlatformErrc::not_utf8));
    // The mark is removed only after the UTF-8 check, so fault offsets count from the byte after
    // it.
    if (bytes.starts_with(UTF8_BOM)) bytes.remove_prefix(UTF8_BOM.size());
    // A fault of the syntax or of the mapping alike becomes its error text here.
    auto config = parse_and_read_config(bytes);
    if (!config) return fail(ErrorKind::Format, format_toml_fault(bytes, config.error()));
    return std::move(*config);
}

Result<Config> load_config_file(const std::filesystem::path& path)
{
    auto bytes = read_file(path);
    if (!bytes) return fail(Error::from_io(bytes.error()));
    return load_config_text(*bytes);
}

Config builtin_config()
{
    auto config = load_config_text(builtin_config_text());
    if (!config) {
        const std::string message = "同梱の config.toml が不正です: " + config.error().to_string() + "\n";
        std::fputs(message.c_str(), stderr);
        std::abort();
    }
    return std::move(*config);
}

std::expected<Config, ConfigProblems> load_checked_config(const std::optional<std::filesystem::path>& config_path)
{
    Config config;
    if (config_path) {
        auto loaded = load_config_file(*config_path);
        if (!loaded) {
            // The path, as the user typed it, and a heading are added around the message;
            // load_failed set to true tells callers this is a load failure rather than a
            // validation one.
            Error& error = loaded.error().context(path_to_utf8(*config_path)).context("設定ファイルを読めません");
            return std::unexpected(ConfigProblems{true, {error.to_string()}});
        }
        config = std::move(*loaded);
    } else {
        config = builtin_config();
    }
    // The built-in configuration is validated as well; every problem is returned at once, with
    // load_failed false.
    if (auto problems = validate_config(config); !problems.empty())
        return std::unexpected(ConfigProblems{false, std::move(problems)});
    return config;
}

} // namespace qrn
