#pragma once
// Readers of the configuration records, each from any written form of it.

#include "qrn-config/config.hpp"
#include "qrn-config/config_values.hpp"

namespace qrn {

MapStatus read_value(const TomlValue& value, MaterialConfig& out);
MapStatus read_value(const TomlValue& value, EarlyConfig& out);
MapStatus read_value(const TomlValue& value, AudioConfig& out);
MapStatus read_value(const TomlValue& value, BgmConfig& out);
MapStatus read_value(const TomlValue& value, ExportConfig& out);
MapStatus read_value(const TomlValue& value, VoiceConfig& out);
MapStatus read_value(const TomlValue& value, NormalizeConfig& out);
MapStatus read_value(const TomlValue& value, MixConfig& out);
MapStatus read_value(const TomlValue& value, PromptsConfig& out);
MapStatus read_value(const TomlValue& value, RenderConfig& out);
MapStatus read_value(const TomlValue& value, EngineUrl& out);
MapStatus read_value(const TomlValue& value, HttpConfig& out);

// The engine part from the top-level entries that are no section.
std::expected<EnginesConfig, TomlFault> read_engines(const TomlValue& root, const std::vector<TomlEntry>& entries);

} // namespace qrn
