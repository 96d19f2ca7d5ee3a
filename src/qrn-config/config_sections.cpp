/*
 * Gives each configuration section and nested record a field table and a read_value overload, all
 * built on read_record_into. A table's entries say which keys are required and, by their order,
 * which array item fills which field. Records nest: a field's reader calls the read_value overload
 * of its member's type, so a section can hold tables that are read by the same rules.
 */
#include "qrn-config/config_sections.hpp"

#include "qrn-config/config_record.hpp"

namespace qrn {

namespace {

// Both keys are required. A table must name both, and an array needs two items, so [0.5] fails
// with an invalid-length fault naming "struct MaterialConfig with 2 elements".
constexpr Field<MaterialConfig> MATERIAL_FIELDS[] = {
    field<&MaterialConfig::reflection_coeff>("reflection_coeff", Need::required),
    field<&MaterialConfig::absorption_cutoff_hz>("absorption_cutoff_hz", Need::required),
};

// Declared order; the built-in text writes early_level and
// wet_distance_slope before the surfaces, which only the array form notices.
constexpr Field<EarlyConfig> EARLY_FIELDS[] = {
    field<&EarlyConfig::enabled>("enabled"),
    field<&EarlyConfig::ear_height>("ear_height"),
    field<&EarlyConfig::listener_offset>("listener_offset"),
    field<&EarlyConfig::room_dims_min>("room_dims_min"),
    field<&EarlyConfig::room_dims_max>("room_dims_max"),
    field<&EarlyConfig::floor>("floor"),
    field<&EarlyConfig::ceiling>("ceiling"),
    field<&EarlyConfig::front_wall>("front_wall"),
    field<&EarlyConfig::back_wall>("back_wall"),
    field<&EarlyConfig::side_walls>("side_walls"),
    field<&EarlyConfig::early_level>("early_level"),
    field<&EarlyConfig::wet_distance_slope>("wet_distance_slope"),
};

// The nine required fields come first, so an array form needs at least nine items. A tenth item
// fills early_reflections, and with only eight the read fails.
constexpr Field<AudioConfig> AUDIO_FIELDS[] = {
    field<&AudioConfig::sample_rate>("sample_rate", Need::required),
    field<&AudioConfig::microphone_spacing>("microphone_spacing", Need::required),
    field<&AudioConfig::sound_speed>("sound_speed", Need::required),
    field<&AudioConfig::air_absorption_coeff>("air_absorption_coeff", Need::required),
    field<&AudioConfig::room_size>("room_size", Need::required),
    field<&AudioConfig::reverb_wet>("reverb_wet", Need::required),
    field<&AudioConfig::reference_dist>("reference_dist", Need::required),
    field<&AudioConfig::mic_directivity>("mic_directivity", Need::required),
    field<&AudioConfig::mic_angle>("mic_angle", Need::required),
    field<&AudioConfig::early_reflections>("early_reflections"),
};

// Both timings are required, and [bgm] is itself a required section, so every configuration must
// give them.
constexpr Field<BgmConfig> BGM_FIELDS[] = {
    field<&BgmConfig::crossfade_s>("crossfade_s", Need::required),
    field<&BgmConfig::se_fade_out_s>("se_fade_out_s", Need::required),
};

constexpr Field<ExportConfig> EXPORT_FIELDS[] = {
    field<&ExportConfig::fcpxml_2997fps>("fcpxml_2997fps"),
};

// All fields are optional; a key missing from [voice] keeps its VoiceConfig{} value.
constexpr Field<VoiceConfig> VOICE_FIELDS[] = {
    field<&VoiceConfig::trim_threshold_db>("trim_threshold_db"),
    field<&VoiceConfig::trim_head_margin_ms>("trim_head_margin_ms"),
    field<&VoiceConfig::trim_tail_margin_ms>("trim_tail_margin_ms"),
    field<&VoiceConfig::placeholder_ms_per_char>("placeholder_ms_per_char"),
    field<&VoiceConfig::allow_flac>("allow_flac"),
};

// All fields are optional; a [normalize] table that names none of them still reads, leaving the
// NormalizeConfig{} values.
constexpr Field<NormalizeConfig> NORMALIZE_FIELDS[] = {
    field<&NormalizeConfig::target_lufs>("target_lufs"),
    field<&NormalizeConfig::max_boost_db>("max_boost_db"),
    field<&NormalizeConfig::max_cut_db>("max_cut_db"),
    field<&NormalizeConfig::dump_prefade>("dump_prefade"),
};

constexpr Field<MixConfig> MIX_FIELDS[] = {
    field<&MixConfig::master_ceiling_db>("master_ceiling_db"),
};

constexpr Field<PromptsConfig> PROMPTS_FIELDS[] = {
    field<&PromptsConfig::style>("style"),
    field<&PromptsConfig::suffix>("suffix"),
};

} // namespace

// None of these layouts sets refuse_extra_items, so surplus array items are ignored here; only
// EngineUrl and HttpConfig refuse them.
MapStatus read_value(const TomlValue& value, MaterialConfig& out)
{
    return read_record_into(value, RecordLayout<MaterialConfig>{"struct MaterialConfig", MATERIAL_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, EarlyConfig& out)
{
    return read_record_into(value, RecordLayout<EarlyConfig>{"struct EarlyConfig", EARLY_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, AudioConfig& out)
{
    // read_record_into replaces out whole, so a field left out of the table takes its
    // AudioConfig{} value, not whatever out held before.
    return read_record_into(value, RecordLayout<AudioConfig>{"struct AudioConfig", AUDIO_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, BgmConfig& out)
{
    return read_record_into(value, RecordLayout<BgmConfig>{"struct BgmConfig", BGM_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, ExportConfig& out)
{
    return read_record_into(value, RecordLayout<ExportConfig>{"struct ExportConfig", EXPORT_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, VoiceConfig& out)
{
    return read_record_into(value, RecordLayout<VoiceConfig>{"struct VoiceConfig", VOICE_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, NormalizeConfig& out)
{
    return read_record_into(value, RecordLayout<NormalizeConfig>{"struct NormalizeConfig", NORMALIZE_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, MixConfig& out)
{
    return read_record_into(value, RecordLayout<MixConfig>{"struct MixConfig", MIX_FIELDS}, out);
}

MapStatus read_value(const TomlValue& value, PromptsConfig& out)
{
    // A value of any other kind, such as a string where the record is expected, fails with an
    // invalid-type fault naming "struct PromptsConfig".
    return read_record_into(value, RecordLayout<PromptsConfig>{"struct PromptsConfig", PROMPTS_FIELDS}, out);
}

} // namespace qrn
