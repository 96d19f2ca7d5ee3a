#pragma once
// What the two engine kinds share: an HTTP server at a base URL that this
// program may start, the shared client, and the process record.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "qrn-engines/discover.hpp"
#include "qrn-engines/engine.hpp"
#include "qrn-engines/http_client.hpp"
#include "qrn-engines/process.hpp"
#include "qrn-engines/readiness.hpp"

namespace qrn {

class ServerEngine : public Engine {
public:
    const std::string& name() const { return start_.name; }
    const std::string& url() const { return start_.url; }
    const EngineStart& start_settings() const { return start_; }
    bool holds_process() const { return !process_.empty(); }

    // Gives up this run's hold on the engine process.
    void release() override;

protected:
    ServerEngine(EngineStart start, std::shared_ptr<HttpClient> client, DiscoveryProbe probe);

    // Whether GET {url}{path} gets a 2xx reply within the liveness limit;
    // the body is not read.
    bool answers_at(std::string_view path) const;
    // The start sequence with this engine's liveness check.
    Result<void> run_start_sequence(const LivenessCheck& answers);

    std::string endpoint(std::string_view path) const { return start_.url + std::string(path); }
    // "{name}: {what} 失敗: {status}".
    Error refused(std::string_view what, long status) const;
    // The body of GET {url}/speakers. A status outside 2xx is "{name}:
    // /speakers returned {status}"; a transport failure is the client's
    // error, under `transport_context` when one is given.
    Result<std::string> speakers_body(std::optional<std::string> transport_context) const;

    EngineStart start_;
    std::shared_ptr<HttpClient> client_;
    DiscoveryProbe probe_;
    ProcessSlot process_;
};

// Creates the file's missing folders and the file itself, which must not
// exist yet (anything with its name is refused and left alone), and writes
// the bytes.
Result<void> write_engine_output(const std::filesystem::path& out_path, std::string_view bytes);

// A request whose reply is JSON: its body is capped at max_json_reply_bytes.
RequestOptions json_reply_options();

// A reply body that could not be read as JSON, with the URL it came from.
Error unreadable_reply(Error error, std::string_view url);

} // namespace qrn
