#pragma once
// What the whole-program tests of synthesis share on both systems: a script
// with a recorded role and two synthesised ones (voicevox and xtts), the
// built-in configuration pointed at test engine servers, and what the
// servers were asked.

#include <stdexcept>
#include <string>

#include "../qrn-engines/engine_test_support.hpp"
#include "qrn-config/config_load.hpp"

namespace qrn::testing {

// Four lines; the first is recorded, the other three synthesised.
inline constexpr const char* SYNTH_SCRIPT = "@cast\n"
                                            "語り:北川しずか\n"
                                            "\n"
                                            "ずんだ:ずんだもん:ノーマル,voicevox,speedScale=1.1\n"
                                            "\n"
                                            "エックス:female_01:default,xtts,temperature=0.7\n"
                                            "\n"
                                            "@scene 部屋\n"
                                            "@script\n"
                                            "#paragraph[S01] はじまり\n"
                                            "[S01-L001] 語り: 一行目です。\n"
                                            "[S01-L002] ずんだ: 二行目です。\n"
                                            "[S01-L003] エックス: 三行目です。\n"
                                            "[S01-L004] ずんだ: 四行目です。\n";

inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the text: " + from);
    return text.replace(at, from.size(), to);
}

// The built-in configuration with the engine tables pointed elsewhere.
inline std::string config_text(const std::string& voicevox_table, const std::string& xtts_table)
{
    std::string text(builtin_config_text());
    text = replaced(text, "url = \"http://127.0.0.1:50021\"\r\n", voicevox_table);
    text = replaced(text, "url = \"http://localhost:8020\"\r\n", xtts_table);
    return text;
}

inline std::string url_line(const std::string& url) { return "url = \"" + url + "\"\r\n"; }

// The requests that asked an engine for speech.
inline std::size_t synthesis_requests(const TestServer& server)
{
    std::size_t count = 0;
    for (const auto& request : server.requests())
        if (request["path"] == "/synthesis" || request["path"] == "/tts_to_audio/") ++count;
    return count;
}

} // namespace qrn::testing
