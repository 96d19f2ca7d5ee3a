#pragma once
// What the test engine answers: the VOICEVOX-style API or the XTTS API
// server's, as the options shape them.

#include <mutex>
#include <string>

#include "options.hpp"

namespace engine_server {

struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
};

struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

class Routes {
public:
    explicit Routes(const Options& options);
    Reply answer(const Request& request);

private:
    Reply route(const Request& request);
    Reply voicevox(const Request& request) const;
    Reply xtts(const Request& request);

    const Options& options_;
    std::mutex settings_mutex_;
    std::string settings_;
};

// The text a synthesis request asks for (/audio_query, /tts_to_audio/);
// empty for other requests.
std::string synthesis_text(const Request& request);

// A short tone in the given WAV kind (see options.hpp).
std::string wav_bytes(const std::string& kind);

} // namespace engine_server
