#pragma once
// Loading the configuration: the --config file or the built-in text, mapped
// onto Config. The first fault ends a load; its text is the load error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrn-base/error.hpp"
#include "qrn-config/config.hpp"

namespace qrn {

// The built-in configuration text: 131 lines, each ending in CR LF.
std::string_view builtin_config_text();

// The Config of the built-in text. A fault in it is a fault of the program,
// which stops at once.
Config builtin_config();

// Reads and maps a configuration file. The error's message is the load
// error's text (several lines, ending in a line feed, for a TOML error).
Result<Config> load_config_file(const std::filesystem::path& path);

// Maps configuration bytes, as a file's content, onto Config.
Result<Config> load_config_text(std::string_view bytes);

// What a command prints when it cannot start on its configuration: one
// "[ERROR] " line per message, in order.
struct ConfigProblems {
    bool load_failed = false; // loading failed, as opposed to validation
    std::vector<std::string> messages;
};

// Loads the --config file (the path as the user typed it) or, without one,
// the built-in text, and validates it.
std::expected<Config, ConfigProblems> load_checked_config(const std::optional<std::filesystem::path>& config_path);

} // namespace qrn
