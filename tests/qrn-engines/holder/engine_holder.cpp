// Another program that uses an engine, for the tests of engines shared
// between programs: it makes one engine ready, says so in a file, holds the
// engine until a second file appears (or a minute passes), then lets go and
// writes the engine layer's events to a third file.
//
//   engine_holder --engine NAME --url URL [--exe PATH] [--arg A]...
//                 [--startup-timeout S] [--request-timeout S]
//                 --ready-file F --release-file G --events-file H

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "qrn-base/event_capture.hpp"
#include "qrn-config/config.hpp"
#include "qrn-engines/registry_build.hpp"

namespace {

struct Arguments {
    std::string engine;
    qrn::EngineUrl table;
    qrn::HttpConfig http{2, 5};
    std::string ready_file;
    std::string release_file;
    std::string events_file;
};

bool parse(int argc, char** argv, Arguments& out)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--engine") out.engine = value;
        else if (flag == "--url") out.table.url = value;
        else if (flag == "--exe") out.table.exe_path = value;
        else if (flag == "--arg") out.table.args.push_back(value);
        else if (flag == "--startup-timeout") out.table.startup_timeout_s = std::stoull(value);
        else if (flag == "--request-timeout") out.http.request_timeout_s = std::stoull(value);
        else if (flag == "--ready-file") out.ready_file = value;
        else if (flag == "--release-file") out.release_file = value;
        else if (flag == "--events-file") out.events_file = value;
        else return false;
    }
    return !out.engine.empty() && !out.ready_file.empty() && !out.release_file.empty() && !out.events_file.empty();
}

const char* level_name(qrn::log::Level level)
{
    switch (level) {
    case qrn::log::Level::Warn: return "WARN";
    case qrn::log::Level::Error: return "ERROR";
    default: return "INFO";
    }
}

// Written under another name and renamed, so that a reader never sees half;
// line ends as written, also on Windows.
void write_whole(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(path + ".tmp", path);
}

std::string event_lines(qrn::SharedEventList& events)
{
    std::string text;
    for (const auto& event : qrn::take_captured_events(events))
        text += std::string(level_name(event.level)) + " " + event.message + "\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parse(argc, argv, arguments)) return 2;
    qrn::EnginesConfig config;
    config.http = arguments.http;
    if (arguments.engine == "voicevox") config.voicevox = arguments.table;
    else if (arguments.engine == "aivis") config.aivis = arguments.table;
    else config.xtts = arguments.table;

    auto events = std::make_shared<qrn::SharedEventList>();
    const qrn::log::DefaultSubscriberGuard capture(qrn::install_event_capture(events));
    auto set = qrn::build_engine_registry(config);
    if (!set) return 3;
    const auto ready = set->registry.get(arguments.engine)->ensure_ready();
    write_whole(arguments.ready_file, (ready ? std::string("ok\n") : "error " + ready.error().to_string() + "\n") +
                                          event_lines(*events));

    for (int waited = 0; waited < 3000 && !std::filesystem::exists(arguments.release_file); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set->registry.shut_down();
    write_whole(arguments.events_file, event_lines(*events));
    return 0;
}
