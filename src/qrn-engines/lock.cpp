#include "qrn-engines/lock.hpp"

#include <fmt/format.h>

#include "platform/exclusive_open.hpp"
#include "platform/lock_folder.hpp"
#include "platform/stop_wait.hpp"
#include "qrn-base/log_events.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

constexpr std::chrono::milliseconds lock_retry_interval{100};

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Result<std::filesystem::path> in_lock_folder(const std::string& name)
{
    auto folder = platform::user_lock_folder();
    if (!folder) return fail(Error::from_io(folder.error()).context("ユーザーのロック用フォルダを用意できません"));
    return *folder / name;
}

} // namespace

std::string sanitize_key_part(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto point = decode_utf8(text, at);
        const std::size_t length = point ? point->length : 1;
        out += point && is_ascii_alnum(point->value) ? static_cast<char>(point->value) : '_';
        at += length;
    }
    return out;
}

std::string engine_lock_key(std::string_view name, std::string_view url)
{
    std::string port;
    const auto colon = url.rfind(':');
    if (colon != std::string_view::npos) {
        for (std::size_t at = colon + 1; at < url.size() && is_ascii_digit(url[at]); ++at) port += url[at];
    }
    if (port.empty()) port = sanitize_key_part(url);
    return fmt::format("{}_{}", sanitize_key_part(name), port);
}

Result<std::filesystem::path> start_lock_path(std::string_view key)
{
    return in_lock_folder(fmt::format("tessvale_engine_{}.lock", key));
}

StartLockAttempt try_start_lock(std::string_view key)
{
    StartLockAttempt attempt;
    auto path = start_lock_path(key);
    if (!path) {
        attempt.path = fmt::format("tessvale_engine_{}.lock", key);
        attempt.error = std::move(path.error());
        return attempt;
    }
    attempt.path = *path;
    auto held = platform::try_exclusive_open(*path);
    if (!held) {
        attempt.error = Error::from_io(held.error());
        return attempt;
    }
    if (!*held) {
        attempt.outcome = StartLockAttempt::Outcome::busy;
        return attempt;
    }
    attempt.outcome = StartLockAttempt::Outcome::taken;
    attempt.file = std::move(**held);
    return attempt;
}

std::optional<platform::File> acquire_start_lock(std::string_view key, std::chrono::milliseconds startup_timeout,
                                                 const std::stop_token& stop)
{
    const auto deadline = std::chrono::steady_clock::now() + startup_timeout;
    for (;;) {
        StartLockAttempt attempt = try_start_lock(key);
        switch (attempt.outcome) {
        case StartLockAttempt::Outcome::taken: return std::move(attempt.file);
        case StartLockAttempt::Outcome::failed:
            log::emitf(log::Level::Warn, engine_log::lock, "起動ロック {} を開けませんでした: {}",
                       path_to_utf8(attempt.path), attempt.error.to_string());
            return std::nullopt;
        case StartLockAttempt::Outcome::busy: break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (!platform::wait_unless_stopped(lock_retry_interval, stop)) return std::nullopt;
    }
}

} // namespace qrn
