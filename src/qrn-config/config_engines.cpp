/*
 * Reads the engine part of the configuration through the generic record readers, from field tables
 * for an engine entry, the HTTP settings and the engines record. read_engines gets the top-level
 * entries that are not sections, so voicevox, aivis, xtts and http sit beside the sections at the
 * top of the document.
 */
#include "qrn-config/config_record.hpp"
#include "qrn-config/config_sections.hpp"

namespace qrn {

namespace {

constexpr Field<EngineUrl> ENGINE_FIELDS[] = {
    field<&EngineUrl::url>("url", Need::required),
    field<&EngineUrl::exe_path>("exe_path"),
    field<&EngineUrl::args>("args"),
    field<&EngineUrl::startup_timeout_s>("startup_timeout_s"),
};

constexpr Field<HttpConfig> HTTP_FIELDS[] = {
    field<&HttpConfig::connect_timeout_s>("connect_timeout_s"),
    field<&HttpConfig::request_timeout_s>("request_timeout_s"),
};

constexpr Field<EnginesConfig> ENGINES_FIELDS[] = {
    field<&EnginesConfig::voicevox>("voicevox"),
    field<&EnginesConfig::aivis>("aivis"),
    field<&EnginesConfig::xtts>("xtts"),
    field<&EnginesConfig::http>("http"),
};

} // namespace

MapStatus read_value(const TomlValue& value, EngineUrl& out)
{
    // The true flag refuses a positional array of more than four items, and an engine given
    // without a url fails as well.
    return read_record_into(value, RecordLayout<EngineUrl>{"struct EngineUrl", ENGINE_FIELDS, true}, out);
}

MapStatus read_value(const TomlValue& value, HttpConfig& out)
{
    return read_record_into(value, RecordLayout<HttpConfig>{"struct HttpConfig", HTTP_FIELDS, true}, out);
}

std::expected<EnginesConfig, TomlFault> read_engines(const TomlValue& root, const std::vector<TomlEntry>& entries)
{
    auto engines = read_entries(root, entries, RecordLayout<EnginesConfig>{"EnginesConfig", ENGINES_FIELDS});
    // These tables are read apart from the document, so their faults point
    // at the top-level table.
    if (!engines) engines.error().span = root.span();
    return engines;
}

} // namespace qrn
