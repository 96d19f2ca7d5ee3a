#include "qrn-engines/http_engine.hpp"

#include <fmt/format.h>

#include "qrn-base/log_events.hpp"
#include "qrn-engines/log_targets.hpp"

namespace qrn {
namespace {

std::string style_names(const StyleMap& styles)
{
    std::string names;
    for (const auto& [name, id] : styles.ids) {
        if (!names.empty()) names += "、";
        names += name;
    }
    return names;
}

} // namespace

HttpEngine::HttpEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe)
    : ServerEngine(std::move(start), std::move(client), std::move(probe))
{
}

bool HttpEngine::check_version() const { return answers_at("/version"); }

Result<void> HttpEngine::refresh_speakers()
{
    auto body = speakers_body(std::nullopt);
    if (!body) return fail(std::move(body.error()));
    auto cache = parse_speakers_reply(*body);
    if (!cache) return fail(unreadable_reply(std::move(cache.error()), endpoint("/speakers")));
    const std::unique_lock lock(speakers_mutex_);
    speakers_ = std::move(*cache);
    log::emitf(log::Level::Info, engine_log::http_engine, "[{}] スピーカーキャッシュを更新しました ({} 話者)", name(),
               speakers_.size());
    return {};
}

Result<void> HttpEngine::ensure_ready()
{
    auto outcome = run_start_sequence([this] { return check_version(); });
    if (outcome) {
        log::emitf(log::Level::Info, engine_log::http_engine, "[{}] 接続確認 OK", name());
        outcome = refresh_speakers();
    }
    const std::lock_guard lock(start_error_mutex_);
    start_error_ = outcome ? std::nullopt : std::optional<std::string>(outcome.error().to_string());
    return outcome;
}

Result<std::uint32_t> HttpEngine::resolve_style(const SynthRequest& request) const
{
    const std::shared_lock lock(speakers_mutex_);
    if (speakers_.empty()) {
        const auto recorded = start_error();
        if (!recorded)
            return fail(ErrorKind::NotFound,
                        fmt::format("{}: 話者一覧を取得できていません（エンジンが起動していない可能性があります）。話者 '{}' "
                                    "を解決できません",
                                    name(), request.speaker_name));
        return fail(ErrorKind::NotFound, fmt::format("{}: エンジンの起動に失敗したため話者 '{}' を解決できません: {}",
                                                     name(), request.speaker_name, *recorded));
    }
    const auto speaker = speakers_.find(request.speaker_name);
    if (speaker == speakers_.end())
        return fail(ErrorKind::NotFound,
                    fmt::format("{}: 話者 '{}' がエンジンに見つかりません", name(), request.speaker_name));
    const StyleMap& styles = speaker->second;
    if (styles.empty())
        return fail(ErrorKind::NotFound, fmt::format("{}: 話者 '{}' のスタイル解決失敗（スタイルがありません）", name(),
                                                     request.speaker_name));
    if (const auto found = styles.ids.find(request.style); found != styles.ids.end()) return found->second;
    log::emitf(log::Level::Warn, engine_log::http_engine, "[{}] スタイル '{}' 不明のため '{}' を使用します", name(),
               request.style, styles.first);
    return styles.ids.at(styles.first);
}

Result<void> HttpEngine::synthesize(std::string_view text, const SynthRequest& request,
                                    const std::filesystem::path& out_path)
{
    const auto style = resolve_style(request);
    if (!style) return fail(style.error());
    const std::string speaker = std::to_string(*style);

    const std::string query_url = endpoint("/audio_query");
    auto query =
        client_->post(query_url, {{"text", std::string(text)}, {"speaker", speaker}}, std::nullopt, json_reply_options());
    if (!query) return fail(std::move(query.error()));
    if (!query->success()) return fail(refused("audio_query", query->status));
    auto body = query_with_params(query->body, request.params);
    if (!body) return fail(unreadable_reply(std::move(body.error()), query_url));

    auto audio = client_->post(endpoint("/synthesis"), {{"speaker", speaker}}, *body);
    if (!audio) return fail(std::move(audio.error()));
    if (!audio->success()) return fail(refused("synthesis", audio->status));
    return write_engine_output(out_path, audio->body);
}

bool HttpEngine::has_speaker(std::string_view speaker_name)
{
    std::shared_lock lock(speakers_mutex_, std::try_to_lock);
    // A refill under way: the answer would only be a guess, and a missing
    // speaker shows at synthesis.
    if (!lock.owns_lock()) return true;
    if (speakers_.contains(std::string(speaker_name))) return true;
    log::emitf(log::Level::Error, engine_log::http_engine, "[{}] 話者 '{}' が見つかりません", name(), speaker_name);
    return false;
}

Result<void> HttpEngine::validate_style(const SynthRequest& request)
{
    const std::shared_lock lock(speakers_mutex_);
    const auto speaker = speakers_.find(request.speaker_name);
    if (speaker == speakers_.end())
        return fail(ErrorKind::NotFound,
                    fmt::format("{}: 話者 '{}' がエンジンに見つかりません", name(), request.speaker_name));
    if (speaker->second.ids.contains(request.style)) return {};
    return fail(ErrorKind::NotFound, fmt::format("話者 '{}' にスタイル '{}' はありません（使えるスタイル: {}）",
                                                 request.speaker_name, request.style, style_names(speaker->second)));
}

std::optional<std::string> HttpEngine::start_error() const
{
    const std::lock_guard lock(start_error_mutex_);
    return start_error_;
}

SpeakerCache HttpEngine::speakers() const
{
    const std::shared_lock lock(speakers_mutex_);
    return speakers_;
}

} // namespace qrn
