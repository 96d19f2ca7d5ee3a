#include "routes.hpp"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <numbers>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine_server {
namespace {

constexpr const char* default_voicevox_speakers =
    R"([{"name":"ずんだもん","speaker_uuid":"z","styles":[{"name":"ノーマル","id":3},{"name":"あまあま","id":1}]},)"
    R"({"name":"四国めたん","styles":[{"name":"ノーマル","id":2}]}])";
constexpr const char* default_xtts_speakers = R"([{"name":"female_01"},{"name":"male_01"}])";
constexpr const char* default_query =
    R"({"accent_phrases":[],"speedScale":1.0,"pitchScale":0.0,"intonationScale":1.0,"volumeScale":1.0,)"
    R"("prePhonemeLength":0.1,"postPhonemeLength":0.1,"outputSamplingRate":24000,"outputStereo":false,"kana":""})";
constexpr const char* default_settings =
    R"({"enable_text_splitting":true,"length_penalty":1.0,"repetition_penalty":5.0,"speed":1.0,)"
    R"("stream_chunk_size":100,"temperature":0.75,"top_k":50,"top_p":0.85})";

Reply json_reply(std::string body) { return Reply{200, "application/json", std::move(body)}; }
Reply plain(int status, std::string body) { return Reply{status, "text/plain", std::move(body)}; }

void put_le(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct WavShape {
    int channels;
    int rate;
    int bits;
    bool is_float;
    int frames;
};

std::string encode_wav(const WavShape& shape)
{
    std::string data;
    for (int frame = 0; frame < shape.frames; ++frame) {
        const double value = 0.25 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / shape.rate);
        for (int channel = 0; channel < shape.channels; ++channel) {
            if (shape.is_float && shape.bits == 32) {
                const float sample = static_cast<float>(value);
                std::uint32_t raw = 0;
                std::memcpy(&raw, &sample, 4);
                put_le(data, raw, 4);
            } else if (shape.is_float) {
                std::uint64_t raw = 0;
                std::memcpy(&raw, &value, 8);
                put_le(data, raw, 8);
            } else if (shape.bits == 8) {
                data += static_cast<char>(static_cast<std::uint8_t>(128 + std::lround(value * 127)));
            } else {
                put_le(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))), 2);
            }
        }
    }
    const int block = shape.channels * shape.bits / 8;
    std::string wav = "RIFF";
    put_le(wav, 36 + data.size(), 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);
    put_le(wav, shape.is_float ? 3 : 1, 2);
    put_le(wav, shape.channels, 2);
    put_le(wav, shape.rate, 4);
    put_le(wav, static_cast<std::uint64_t>(shape.rate) * block, 4);
    put_le(wav, block, 2);
    put_le(wav, shape.bits, 2);
    wav += "data";
    put_le(wav, data.size(), 4);
    return wav + data;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `name` in a form-encoded query, decoded.
std::string query_value(const std::string& query, const std::string& name)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (pair.starts_with(name + "=")) {
            std::string out;
            for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '+') out += ' ';
                else if (pair[i] == '%' && i + 2 < pair.size() && hex_digit(pair[i + 1]) >= 0 && hex_digit(pair[i + 2]) >= 0) {
                    out += static_cast<char>(hex_digit(pair[i + 1]) * 16 + hex_digit(pair[i + 2]));
                    i += 2;
                } else out += pair[i];
            }
            return out;
        }
        start = end + 1;
    }
    return {};
}

std::string body_text(const std::string& body)
{
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string()) return {};
    return parsed["text"].get<std::string>();
}

} // namespace

std::string synthesis_text(const Request& request)
{
    if (request.path == "/audio_query") return query_value(request.query, "text");
    if (request.path == "/tts_to_audio/") return body_text(request.body);
    return {};
}

std::string wav_bytes(const std::string& kind)
{
    if (kind == "u8_mono_48k") return encode_wav({1, 48000, 8, false, 4800});
    if (kind == "s16_stereo_24k") return encode_wav({2, 24000, 16, false, 2400});
    if (kind == "f32_mono_48k") return encode_wav({1, 48000, 32, true, 4800});
    if (kind == "f64_mono_48k") return encode_wav({1, 48000, 64, true, 4800});
    if (kind == "empty") return encode_wav({1, 48000, 16, false, 0});
    if (kind == "garbage") return "this is no wave file";
    return encode_wav({1, 48000, 16, false, 4800});
}

Routes::Routes(const Options& options)
    : options_(options), settings_(options.settings.value_or(default_settings))
{
}

Reply Routes::answer(const Request& request)
{
    Reply reply = route(request);
    if (const auto pad = options_.pad_bytes.find(request.path); pad != options_.pad_bytes.end())
        reply.body.resize(std::max(reply.body.size(), static_cast<std::size_t>(pad->second)), ' ');
    return reply;
}

Reply Routes::route(const Request& request)
{
    if (const auto status = options_.status.find(request.path); status != options_.status.end())
        return plain(status->second, "refused by the test engine");
    if (const auto body = options_.body.find(request.path); body != options_.body.end()) return json_reply(body->second);
    return options_.protocol == "xtts" ? xtts(request) : voicevox(request);
}

Reply Routes::voicevox(const Request& request) const
{
    const bool get = request.method == "GET";
    if (request.path == "/version") return get ? json_reply(R"("0.0.0-test")") : plain(405, "");
    if (request.path == "/speakers")
        return get ? json_reply(options_.speakers.value_or(default_voicevox_speakers)) : plain(405, "");
    if (request.path == "/audio_query") {
        if (get) return plain(405, "");
        if (options_.fail_texts.contains(synthesis_text(request))) return plain(500, "failed on purpose");
        return json_reply(options_.query.value_or(default_query));
    }
    if (request.path == "/synthesis") return get ? plain(405, "") : Reply{200, "audio/wav", wav_bytes(options_.wav)};
    return plain(404, "not found");
}

Reply Routes::xtts(const Request& request)
{
    const bool get = request.method == "GET";
    if (request.path == "/speakers")
        return get ? json_reply(options_.speakers.value_or(default_xtts_speakers)) : plain(405, "");
    if (get) return plain(request.path == "/tts_to_audio/" ? 405 : 404, "");
    const std::lock_guard lock(settings_mutex_);
    if (request.path == "/get_tts_settings") return json_reply(settings_);
    if (request.path == "/set_tts_settings") {
        if (!nlohmann::json::accept(request.body)) return plain(422, "not JSON");
        settings_ = request.body;
        return json_reply("{}");
    }
    if (request.path == "/tts_to_audio/") {
        if (options_.fail_texts.contains(synthesis_text(request))) return plain(500, "failed on purpose");
        return Reply{200, "audio/wav", wav_bytes(options_.wav)};
    }
    return plain(404, "not found");
}

} // namespace engine_server
