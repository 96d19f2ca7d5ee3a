#include "qrn-engines/registry_build.hpp"

#include "platform/stop_request.hpp"
#include "qrn-engines/http_client.hpp"
#include "qrn-engines/http_engine.hpp"
#include "qrn-engines/readiness.hpp"
#include "qrn-engines/xtts_engine.hpp"

namespace qrn {
namespace {

constexpr std::uint64_t default_startup_seconds = 60;

EngineStart start_of(std::string name, const EngineUrl& table, std::optional<std::string> exe)
{
    return EngineStart{std::move(name), table.url, std::move(exe), table.args,
                       startup_timeout_from_seconds(table.startup_timeout_s.value_or(default_startup_seconds))};
}

} // namespace

Result<EngineSet> build_engine_registry(const EnginesConfig& config, const DiscoveryProbe& probe)
{
    HttpSettings settings = HttpSettings::from_seconds(config.http.connect_timeout_s, config.http.request_timeout_s);
    // A stop signal inside a stop scope ends the request in flight and the
    // waits of an engine's start.
    settings.cancel = platform::stop_request_token();
    auto client = HttpClient::create(settings);
    if (!client) return fail(std::move(client.error()).context("HTTP クライアントを作成できません"));

    auto voicevox_exe = resolve_engine_exe("voicevox", config.voicevox.exe_path, probe);
    auto aivis_exe = resolve_engine_exe("aivis", config.aivis.exe_path, probe);
    EngineSet set;
    set.infos = {{"voicevox", voicevox_exe}, {"aivis", aivis_exe}, {"xtts", config.xtts.exe_path}};
    set.registry.register_engine(
        "voicevox", std::make_shared<HttpEngine>(start_of("voicevox", config.voicevox, voicevox_exe), *client, probe));
    set.registry.register_engine(
        "aivis", std::make_shared<HttpEngine>(start_of("aivis", config.aivis, aivis_exe), *client, probe));
    set.registry.register_engine(
        "xtts", std::make_shared<XttsEngine>(start_of("xtts", config.xtts, config.xtts.exe_path), *client, probe));
    return set;
}

} // namespace qrn
