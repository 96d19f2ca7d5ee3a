#pragma once
// The reader of the script format. It never fails and never stops early:
// every problem becomes a diagnostic in the Script's warnings or errors, and
// the offending line or value is skipped as its message says.

#include "qrn-script/script.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The largest script file a subcommand reads: far above any script; a larger
// file is refused rather than read whole.
inline constexpr std::uint64_t MAX_SCRIPT_BYTES = 1ULL << 30;

// Resets `script`, reads `text` (UTF-8, an optional byte-order mark first)
// and returns one section per @scene, in script order.
std::vector<SceneSection> parse_script(Script& script, std::string_view text);

// Copies the section's room settings into each of its dialogue lines.
void stamp_section_settings(SceneSection& section);

// @cast lines: a definition, or appearance text while a block is open.
void parse_cast_line(Script& script, std::string_view line, std::size_t line_number);
// Closes the open appearance block (at an empty line, a directive, the end).
void end_cast_block(Script& script);
// Takes `name` out of `params`: its number, or nothing (a text is warned about).
std::optional<double> read_number_param(std::map<std::string, ParamValue>& params, std::string_view name,
                                        Script& script, std::size_t line_number);

// What dialogue lines near each other hold alike (a style= copy of a role's
// voice, the same temporary parameters), kept from line to line so that they
// share one value instead of a copy each.
struct LineSharing {
    RecentShared<SynthSpec> styled;
    RecentShared<item::DialogueExtras> extras;
};

// One trimmed line of a @script body; at most one item.
std::optional<ScriptItem> parse_body_line(Script& script, LineSharing& sharing, std::string_view line,
                                          std::size_t line_number);

// The commands with readers of their own. `tag` is the part of the command
// word after its name ("" or "[...]"); `rest` the trimmed text after the word.
std::optional<ScriptItem> parse_paragraph_command(Script& script, std::string_view tag, std::string_view rest,
                                                  std::size_t line_number);
std::optional<ScriptItem> parse_cut_command(Script& script, std::string_view tag, std::string_view rest,
                                            std::size_t line_number);
std::optional<ScriptItem> parse_note_command(Script& script, std::string_view tag, std::string_view rest,
                                             std::size_t line_number);
std::optional<ScriptItem> parse_visual_command(Script& script, std::string_view rest, std::size_t line_number);
std::optional<ScriptItem> parse_se_command(Script& script, std::string_view rest, std::size_t line_number);

// The path a #se or #bgm_start file name stands for: joined onto the @asset
// folder under `asset_key` when there is one, by the host's path rules. A path
// that names no existing regular file is warned about and returned all the same.
std::string resolve_sound_file(Script& script, std::string_view asset_key, std::string_view label,
                               std::string_view file_text, std::size_t line_number);

} // namespace qrn
