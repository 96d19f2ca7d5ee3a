#include "qrn-engines/server_engine.hpp"

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-engines/http_status.hpp"
#include "qrn-engines/replies.hpp"

namespace qrn {

ServerEngine::ServerEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe)
    : start_(std::move(start)), client_(std::move(client)), probe_(std::move(probe))
{
}

void ServerEngine::release() { release_engine_process(start_.name, process_); }

bool ServerEngine::answers_at(std::string_view path) const
{
    RequestOptions options;
    options.read_body = false;
    options.total_limit = liveness_limit(client_->settings().request_timeout);
    const auto reply = client_->get(endpoint(path), options);
    return reply && reply->success();
}

Result<void> ServerEngine::run_start_sequence(const LivenessCheck& answers)
{
    return ensure_engine_running(start_, process_, answers, probe_, client_->settings().cancel);
}

Error ServerEngine::refused(std::string_view what, long status) const
{
    return Error(ErrorKind::Refused, fmt::format("{}: {} 失敗: {}", start_.name, what, status_text(status)));
}

Result<std::string> ServerEngine::speakers_body(std::optional<std::string> transport_context) const
{
    auto reply = client_->get(endpoint("/speakers"), json_reply_options());
    if (!reply) {
        if (transport_context) reply.error().context(std::move(*transport_context));
        return fail(std::move(reply.error()));
    }
    if (!reply->success())
        return fail(ErrorKind::Refused, fmt::format("{}: /speakers returned {}", start_.name, status_text(reply->status)));
    return std::move(reply->body);
}

Result<void> write_engine_output(const std::filesystem::path& out_path, std::string_view bytes)
{
    const auto folder = out_path.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::create_folders(folder); !made)
            return fail(Error::from_io(made.error()).context(path_to_utf8(folder)));
    }
    if (auto written = platform::write_new_file(out_path, bytes); !written)
        return fail(Error::from_io(written.error()).context(path_to_utf8(out_path)));
    return {};
}

RequestOptions json_reply_options()
{
    RequestOptions options;
    options.max_body_bytes = max_json_reply_bytes;
    return options;
}

Error unreadable_reply(Error error, std::string_view url)
{
    return std::move(error).context(fmt::format("{} の応答を読めません", url));
}

} // namespace qrn
