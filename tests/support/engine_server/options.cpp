#include "options.hpp"

#include <cstdio>
#include <string_view>

namespace engine_server {
namespace {

bool split_pair(const std::string& text, std::string& key, std::string& value)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos) return false;
    key = text.substr(0, equals);
    value = text.substr(equals + 1);
    return true;
}

bool to_int(const std::string& text, int& out)
{
    try {
        std::size_t used = 0;
        out = std::stoi(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool take_pair_int(const std::string& text, std::map<std::string, int>& into)
{
    std::string key, value;
    int number = 0;
    if (!split_pair(text, key, value) || !to_int(value, number)) return false;
    into[key] = number;
    return true;
}

bool apply(Options& options, std::string_view flag, const std::string& value)
{
    if (flag == "--protocol") options.protocol = value;
    else if (flag == "--port") return to_int(value, options.port);
    else if (flag == "--port-file") options.port_file = value;
    else if (flag == "--log") options.log = value;
    else if (flag == "--launch-log") options.launch_log = value;
    else if (flag == "--dead-for-ms") return to_int(value, options.dead_for_ms);
    else if (flag == "--status") return take_pair_int(value, options.status);
    else if (flag == "--drip") return take_pair_int(value, options.drip_ms);
    else if (flag == "--body") {
        std::string key, text;
        if (!split_pair(value, key, text)) return false;
        options.body[key] = text;
    } else if (flag == "--hang") options.hang.insert(value);
    else if (flag == "--hang-text") options.hang_texts.insert(value);
    else if (flag == "--pad") return take_pair_int(value, options.pad_bytes);
    else if (flag == "--speakers") options.speakers = value;
    else if (flag == "--query") options.query = value;
    else if (flag == "--settings") options.settings = value;
    else if (flag == "--wav") options.wav = value;
    else if (flag == "--fail-text") options.fail_texts.insert(value);
    else if (flag == "--grandchild-pid-file") options.grandchild_pid_file = value;
#ifndef _WIN32
    else if (flag == "--detached-pid-file") options.detached_pid_file = value;
#endif
    else if (flag == "--max-lifetime-s") return to_int(value, options.max_lifetime_s);
    else return false;
    return true;
}

} // namespace

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--ignore-sigterm" || flag == "--idle") {
            (flag == "--idle" ? options.idle : options.ignore_sigterm) = true;
            continue;
        }
        if (i + 1 >= argc || !apply(options, flag, argv[i + 1])) {
            std::fprintf(stderr, "engine_server: bad argument %s\n", argv[i]);
            return std::nullopt;
        }
        ++i;
    }
    if (options.protocol != "voicevox" && options.protocol != "xtts") {
        std::fprintf(stderr, "engine_server: unknown protocol\n");
        return std::nullopt;
    }
    return options;
}

} // namespace engine_server
