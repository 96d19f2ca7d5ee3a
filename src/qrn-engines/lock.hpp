#pragma once
// The engine key, and the start-up lock that lets one program at a time
// check whether an engine answers and start it. The lock is a file in the
// user's lock folder (platform/lock_folder.hpp), held open by one program
// at a time while the start is under way; it is created on first use and
// never removed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"
#include "qrn-base/error.hpp"

namespace qrn {

// Every character outside 0-9, A-Z and a-z becomes one '_' (a character of
// several UTF-8 bytes too).
std::string sanitize_key_part(std::string_view text);

// "{name}_{port}": the digits after the URL's last ':', or the whole URL
// sanitised when no digit follows it.
std::string engine_lock_key(std::string_view name, std::string_view url);

// "tessvale_engine_{key}.lock" in the user's lock folder.
Result<std::filesystem::path> start_lock_path(std::string_view key);

struct StartLockAttempt {
    enum class Outcome { taken, busy, failed };
    Outcome outcome = Outcome::failed;
    platform::File file;         // taken: the open file that holds the lock
    std::filesystem::path path;  // the lock file, when known
    Error error;                 // failed: why
};

// One attempt at the lock, without waiting.
StartLockAttempt try_start_lock(std::string_view key);

// Attempts at once and then every 100 ms while another program holds the
// lock, until `startup_timeout` has passed or `stop` is requested; nullopt
// when it stays busy or cannot be opened (then with the WARN "起動ロック {}
// を開けませんでした: {}").
std::optional<platform::File> acquire_start_lock(std::string_view key, std::chrono::milliseconds startup_timeout,
                                                 const std::stop_token& stop = {});

} // namespace qrn
