#pragma once
// The engines' start from an executable: a test engine started the way an
// engine executable is, and looking at its processes from outside.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "qrn-engines/http_engine.hpp"

#ifdef _WIN32
#include "../platform/windows/job_support.hpp"
#else
#include <csignal>

#include "../platform/child_support.hpp"
#include "platform/process_group.hpp"
#endif

namespace qrn {

namespace testing {

#ifdef _WIN32
inline bool is_running(long pid) { return runs_after(static_cast<DWORD>(pid), std::chrono::milliseconds(0)); }
inline bool ends_soon(long pid) { return ends_soon(static_cast<DWORD>(pid)); }
inline void end_leftover(long pid) { end_process(static_cast<DWORD>(pid)); }
#else
// The engine and its grandchild lead groups of their own; a detached
// process left its group.
inline void end_leftover(long pid)
{
    if (platform::kill_group(static_cast<platform::ProcessId>(pid))) return;
    (void)::kill(static_cast<pid_t>(pid), SIGKILL);
}
#endif

} // namespace testing

using namespace std::chrono_literals;

// A test engine started the way an engine executable is: its process ids
// are written where the test can read them, and whatever is left of it is
// killed at the end of the test.
class StartupTest : public ::testing::Test {
protected:
    ~StartupTest() override
    {
        for (const char* file : {"launches", "grandchild", "detached"})
            for (const long pid : pids_in(dir / file)) testing::end_leftover(pid);
    }

    static std::vector<long> pids_in(const std::filesystem::path& file)
    {
        std::vector<long> pids;
        std::istringstream lines(testing::read_file(file));
        for (long pid = 0; lines >> pid;) pids.push_back(pid);
        return pids;
    }

    // The server's arguments as an engine executable on `port`.
    std::vector<std::string> engine_args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args{"--port", std::to_string(port), "--launch-log", (dir / "launches").string(),
                                      "--grandchild-pid-file", (dir / "grandchild").string(), "--max-lifetime-s", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::shared_ptr<HttpEngine> engine(std::optional<std::string> exe, std::vector<std::string> args,
                                       std::chrono::seconds startup = 10s, std::uint64_t request_s = 2)
    {
        auto client = HttpClient::create(HttpSettings::from_seconds(1, request_s)).value();
        return std::make_shared<HttpEngine>(EngineStart{"voicevox", url, std::move(exe), std::move(args), startup}, client);
    }

    long launched_pid() const
    {
        const auto pids = pids_in(dir / "launches");
        return pids.empty() ? 0 : pids.front();
    }
    long grandchild_pid() const { return std::stol(testing::wait_for_file(dir / "grandchild", 5s)); }

    // Another program holding the same engine (see holder/engine_holder.cpp).
    testing::ChildGroup start_holder(const std::string& name, std::vector<std::string> exe_args = {})
    {
        std::vector<std::string> args{"--engine", "voicevox", "--url", url, "--exe", testing::engine_server_path,
                                      "--startup-timeout", "10", "--ready-file", (dir / (name + ".ready")).string(),
                                      "--release-file", (dir / (name + ".release")).string(), "--events-file",
                                      (dir / (name + ".events")).string()};
        for (auto& arg : exe_args) args.insert(args.end(), {"--arg", arg});
        return testing::start_child(testing::engine_holder_path, args);
    }
    std::string holder_ready(const std::string& name) { return testing::wait_for_file(dir / (name + ".ready"), 30s); }
    std::string release_holder(const std::string& name)
    {
        testing::write_file(dir / (name + ".release"), "go");
        return testing::wait_for_file(dir / (name + ".events"), 30s);
    }

    testing::TempDir dir;
    testing::PrivateRuntime runtime{dir};
    int port = testing::free_port();
    std::string url = testing::loopback_url(port);
};

} // namespace qrn
