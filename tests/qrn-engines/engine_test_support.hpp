#pragma once
// What the engine tests share: the test engine server started as a child
// (killed afterwards, on POSIX with its whole process group), its request log, a free
// loopback port, the user's runtime folder moved into the test's own
// folder, and the capture of the engine layer's events.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../platform/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "platform/process_job.hpp"
#include "platform/socket.hpp"
#include "qrn-base/event_capture.hpp"
#include "../support/built_paths.hpp"

namespace qrn {

inline void PrintTo(const CapturedEvent& event, std::ostream* out)
{
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    *out << names[static_cast<int>(event.level)] << " " << event.message;
}

} // namespace qrn

namespace qrn::testing {

inline const std::string engine_server_path = built::engine_server;
inline const std::string engine_holder_path = built::engine_holder;

// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int free_port()
{
    auto listener = platform::LoopbackListener::bind(0);
    return listener ? listener->port() : 0;
}

inline std::string loopback_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Waits up to `limit` for the file to exist with content.
inline std::string wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string content = read_file(path);
        if (!content.empty() || std::chrono::steady_clock::now() > until) return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The JSON lines of a request log.
inline std::vector<nlohmann::json> read_request_log(const std::filesystem::path& path)
{
    std::vector<nlohmann::json> requests;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
    return requests;
}

// A running child, ended when the value goes: on POSIX with the process
// group of its own that it leads.
class ChildGroup {
public:
    explicit ChildGroup(platform::JobChild child) : child_(std::move(child)) {}
    ChildGroup(ChildGroup&& other) noexcept : child_(std::exchange(other.child_, std::nullopt)) {}
    ChildGroup& operator=(ChildGroup&&) = delete;
    ~ChildGroup() { stop(); }

    platform::ProcessId pid() const { return child_ ? child_->id() : 0; }
    void stop()
    {
        if (child_) (void)child_->end(std::chrono::seconds(5));
        child_.reset();
    }

private:
    std::optional<platform::JobChild> child_;
};

inline ChildGroup start_child(const std::string& program, std::vector<std::string> args)
{
    auto child = platform::JobChild::start(platform::utf8_to_path(program), args);
    if (!child || !child->resume()) throw std::runtime_error("cannot start " + program);
    return ChildGroup(std::move(*child));
}

// The test engine server, started by the test itself on a port it picks.
class TestServer {
public:
    TestServer(const TempDir& dir, std::vector<std::string> args, std::string name = "server")
        : log_(dir / (name + ".log")), port_file_(dir / (name + ".port"))
    {
        std::vector<std::string> all{"--port", "0", "--port-file", port_file_.string(), "--log", log_.string(),
                                     "--max-lifetime-s", "60"};
        all.insert(all.end(), args.begin(), args.end());
        child_ = std::make_unique<ChildGroup>(start_child(engine_server_path, all));
        const std::string port = wait_for_file(port_file_);
        if (port.empty()) throw std::runtime_error("the test engine did not start");
        port_ = std::stoi(port);
    }

    std::string url() const { return loopback_url(port_); }
    int port() const { return port_; }
    std::vector<nlohmann::json> requests() const { return read_request_log(log_); }
    const std::filesystem::path& log_path() const { return log_; }

private:
    std::filesystem::path log_;
    std::filesystem::path port_file_;
    std::unique_ptr<ChildGroup> child_;
    int port_ = 0;
};

// The engine layer's events while the value lives.
class CapturedEvents {
public:
    CapturedEvents() : list_(std::make_shared<SharedEventList>()), guard_(install_event_capture(list_)) {}

    std::vector<CapturedEvent> take() { return take_captured_events(*list_); }
    std::vector<std::string> messages()
    {
        std::vector<std::string> texts;
        for (const auto& event : take()) texts.push_back(event.message);
        return texts;
    }

private:
    std::shared_ptr<SharedEventList> list_;
    log::DefaultSubscriberGuard guard_;
};

// The user's runtime folder (locks and job records) inside the test's folder.
class PrivateRuntime {
public:
    explicit PrivateRuntime(const TempDir& dir)
        : folder_(make_folder(dir / "runtime")), env_("XDG_RUNTIME_DIR", folder_.string())
    {
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    static std::filesystem::path make_folder(const std::filesystem::path& folder)
    {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        return folder;
    }

    std::filesystem::path folder_;
    ScopedEnv env_;
};

inline CapturedEvent info(std::string message) { return {log::Level::Info, std::move(message)}; }
inline CapturedEvent warn(std::string message) { return {log::Level::Warn, std::move(message)}; }
inline CapturedEvent error(std::string message) { return {log::Level::Error, std::move(message)}; }

} // namespace qrn::testing
