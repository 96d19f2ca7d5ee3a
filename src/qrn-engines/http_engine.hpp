#pragma once
// The client of the VOICEVOX-style engines ("voicevox" and "aivis"): a cache
// of the engine's speakers and styles, a style id for each request, the
// synthesis query with the role's numeric parameters, and the audio.

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "qrn-engines/replies.hpp"
#include "qrn-engines/server_engine.hpp"

namespace qrn {

class HttpEngine final : public ServerEngine {
public:
    HttpEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe = system_probe());

    // Whether GET {url}/version answers with 2xx.
    bool check_version() const;
    // Reloads the speaker cache from GET {url}/speakers.
    Result<void> refresh_speakers();

    Result<void> ensure_ready() override;
    Result<void> synthesize(std::string_view text, const SynthRequest& request,
                            const std::filesystem::path& out_path) override;
    bool has_speaker(std::string_view speaker_name) override;
    Result<void> validate_style(const SynthRequest& request) override;

    // The failure of the last ensure_ready with its whole chain; none after
    // a success or before any.
    std::optional<std::string> start_error() const;
    SpeakerCache speakers() const;

private:
    Result<std::uint32_t> resolve_style(const SynthRequest& request) const;

    mutable std::shared_mutex speakers_mutex_;
    SpeakerCache speakers_;
    mutable std::mutex start_error_mutex_;
    std::optional<std::string> start_error_;
};

} // namespace qrn
