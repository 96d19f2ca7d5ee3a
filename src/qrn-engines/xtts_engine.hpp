#pragma once
// The client of an XTTS API server ("xtts"). The server keeps generation
// settings of its own between requests, so the settings it had when the run
// first reached it are kept as the baseline: every synthesis sends the
// baseline with the role's parameters over it, and the release sends the
// baseline back, so that no role's parameters leak into another's lines or
// into later runs.

#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "qrn-engines/server_engine.hpp"

namespace qrn {

class XttsEngine final : public ServerEngine {
public:
    XttsEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe = system_probe());

    // Whether GET {url}/speakers answers with 2xx.
    bool check_speakers() const;

    Result<void> ensure_ready() override;
    Result<void> synthesize(std::string_view text, const SynthRequest& request,
                            const std::filesystem::path& out_path) override;
    bool has_speaker(std::string_view speaker_name) override;
    // Sends the baseline back when a synthesis changed the settings, then
    // gives up the hold on the process.
    void release() override;

    std::set<std::string> speakers() const;
    // The settings read at readiness, compact; none when they could not be read.
    std::optional<std::string> baseline_settings() const;

private:
    Result<std::string> read_settings() const;
    // Reads the baseline once per engine; a failure is a WARN.
    void load_baseline();
    // Posts the settings; a failure is a WARN.
    void post_settings(const std::string& settings);
    void warn_settings(const Error& error) const;

    mutable std::shared_mutex speakers_mutex_;
    std::set<std::string> speakers_;
    // Held over one whole synthesis and over the baseline's reading and return.
    mutable std::mutex request_mutex_;
    bool baseline_tried_ = false;
    std::optional<std::string> baseline_;
    bool settings_changed_ = false;
};

} // namespace qrn
