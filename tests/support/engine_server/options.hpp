#pragma once
// The test engine server's settings, all from its command line:
//   --protocol voicevox|xtts    which API it speaks (voicevox)
//   --port N                    port on 127.0.0.1; 0 picks a free one (0)
//   --port-file PATH            the port it listens on, written once it does
//   --log PATH                  one JSON line per request: method, path, query,
//                               body, content_type, expect, content_length
//   --launch-log PATH           its process id appended at start
//   --dead-for-ms N             listens only after N ms
//   --status PATH=CODE          answers PATH with CODE and no JSON
//   --body PATH=TEXT            answers PATH with 200 and TEXT
//   --hang PATH                 takes PATH's request and never answers ("*": all)
//   --hang-text TEXT            the same for the synthesis of exactly TEXT
//                               (/audio_query, /tts_to_audio/)
//   --drip PATH=MS              sends PATH's body one byte every MS ms
//   --speakers JSON             the /speakers reply
//   --query JSON                the /audio_query reply
//   --settings JSON             the XTTS settings it starts with
//   --pad PATH=BYTES            pads PATH's JSON reply with white space to BYTES
//   --wav KIND                  s16_mono_48k, u8_mono_48k, s16_stereo_24k,
//                               f32_mono_48k, f64_mono_48k, empty, garbage
//   --fail-text TEXT            answers 500 to the synthesis of exactly TEXT
//                               (/audio_query, /tts_to_audio/)
//   --grandchild-pid-file PATH  starts a process in its own group, writes its id
//                               (Windows: this program again, with --idle)
//   --detached-pid-file PATH    starts a process that leaves the group and
//                               the session (setsid), writes its id (POSIX only)
//   --idle                      only waits out its lifetime, serving nothing
//   --ignore-sigterm            SIGTERM does nothing (to it and the grandchild)
//   --max-lifetime-s N          ends itself after N seconds (120)

#include <map>
#include <optional>
#include <set>
#include <string>

namespace engine_server {

struct Options {
    std::string protocol = "voicevox";
    int port = 0;
    std::optional<std::string> port_file;
    std::optional<std::string> log;
    std::optional<std::string> launch_log;
    int dead_for_ms = 0;
    std::map<std::string, int> status;
    std::map<std::string, std::string> body;
    std::set<std::string> hang;
    std::set<std::string> hang_texts;
    std::map<std::string, int> pad_bytes;
    std::map<std::string, int> drip_ms;
    std::optional<std::string> speakers;
    std::optional<std::string> query;
    std::optional<std::string> settings;
    std::string wav = "s16_mono_48k";
    std::set<std::string> fail_texts;
    std::optional<std::string> grandchild_pid_file;
    std::optional<std::string> detached_pid_file;
    bool ignore_sigterm = false;
    bool idle = false;
    int max_lifetime_s = 120;

    bool hangs(const std::string& path) const { return hang.contains("*") || hang.contains(path); }
};

// nullopt with a message on standard error for a bad command line.
std::optional<Options> parse_options(int argc, char** argv);

} // namespace engine_server
