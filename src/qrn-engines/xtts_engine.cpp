#include "qrn-engines/xtts_engine.hpp"

#include <fmt/format.h>

#include "qrn-base/log_events.hpp"
#include "qrn-engines/log_targets.hpp"
#include "qrn-engines/replies.hpp"

namespace qrn {

XttsEngine::XttsEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe)
    : ServerEngine(std::move(start), std::move(client), std::move(probe))
{
}

bool XttsEngine::check_speakers() const { return answers_at("/speakers"); }

Result<void> XttsEngine::ensure_ready()
{
    if (auto running = run_start_sequence([this] { return check_speakers(); }); !running) return running;
    auto body = speakers_body(fmt::format("{}: サーバーに接続できません", name()));
    if (!body) return fail(std::move(body.error()));
    auto names = parse_xtts_speakers_reply(*body);
    if (!names) return fail(unreadable_reply(std::move(names.error()), endpoint("/speakers")));
    {
        const std::unique_lock lock(speakers_mutex_);
        speakers_ = std::move(*names);
        log::emitf(log::Level::Info, engine_log::xtts_engine, "[{}] XTTS 起動確認 OK ({} 話者)", name(),
                   speakers_.size());
    }
    const std::lock_guard lock(request_mutex_);
    load_baseline();
    return {};
}

Result<std::string> XttsEngine::read_settings() const
{
    const std::string url = endpoint("/get_tts_settings");
    auto reply = client_->post(url, {}, std::nullopt, json_reply_options());
    if (!reply) return fail(std::move(reply.error()));
    if (!reply->success()) return fail(refused("get_tts_settings", reply->status));
    auto settings = compact_json(reply->body);
    if (!settings) return fail(unreadable_reply(std::move(settings.error()), url));
    return settings;
}

void XttsEngine::warn_settings(const Error& error) const
{
    log::emitf(log::Level::Warn, engine_log::xtts_engine, "[{}] XTTS の設定を反映できません: {}", name(),
               error.to_string());
}

void XttsEngine::load_baseline()
{
    if (baseline_tried_) return;
    baseline_tried_ = true;
    auto settings = read_settings();
    if (!settings) {
        warn_settings(settings.error());
        return;
    }
    baseline_ = std::move(*settings);
}

void XttsEngine::post_settings(const std::string& settings)
{
    settings_changed_ = true;
    auto reply = client_->post(endpoint("/set_tts_settings"), {}, settings);
    if (!reply) warn_settings(reply.error());
    else if (!reply->success()) warn_settings(refused("set_tts_settings", reply->status));
}

Result<void> XttsEngine::synthesize(std::string_view text, const SynthRequest& request,
                                    const std::filesystem::path& out_path)
{
    const std::lock_guard lock(request_mutex_);
    load_baseline();
    if (baseline_) {
        // The baseline is compact JSON of our own making: it always reads back.
        if (auto settings = settings_with_params(*baseline_, request.params)) post_settings(*settings);
        else warn_settings(settings.error());
    }
    auto audio = client_->post(endpoint("/tts_to_audio/"), {},
                               tts_request_body(request.language, request.speaker_name, text));
    if (!audio) return fail(std::move(audio.error()));
    if (!audio->success()) return fail(refused("tts_to_audio", audio->status));
    return write_engine_output(out_path, audio->body);
}

bool XttsEngine::has_speaker(std::string_view speaker_name)
{
    std::shared_lock lock(speakers_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || speakers_.empty() || speakers_.contains(std::string(speaker_name))) return true;
    log::emitf(log::Level::Warn, engine_log::xtts_engine, "[{}] 話者 '{}' がキャッシュに見つかりません", name(),
               speaker_name);
    return true;
}

void XttsEngine::release()
{
    {
        const std::lock_guard lock(request_mutex_);
        if (baseline_ && settings_changed_) post_settings(*baseline_);
        settings_changed_ = false;
    }
    ServerEngine::release();
}

std::set<std::string> XttsEngine::speakers() const
{
    const std::shared_lock lock(speakers_mutex_);
    return speakers_;
}

std::optional<std::string> XttsEngine::baseline_settings() const
{
    const std::lock_guard lock(request_mutex_);
    return baseline_;
}

} // namespace qrn
