#pragma once
// `quorvane bubbles` started on a script folder as a user starts it (no
// browser), its address read from its output, and the start token
// exchanged for the session cookie; requests then go with the cookie.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../qrn-bubbles/editor_support.hpp"
#include "process.hpp"

namespace qrn::testing {

// The address the editor prints, once it has printed it whole; empty when
// it has not within a minute.
inline std::string wait_for_address(const std::filesystem::path& out)
{
    for (int i = 0; i < 1200; ++i) {
        const std::string text = std::filesystem::exists(out) ? read_file(out) : "";
        const auto at = text.find("http://127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return text.substr(at, text.find('\n', at) - at);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// The editor run by the shell in the script folder, its output in out.txt
// and err.txt there; `env` holds NAME=value settings for it.
inline std::vector<std::string> editor_argv(std::vector<std::string> env, std::string_view options)
{
    env.insert(env.begin(), "env");
    env.insert(env.end(), {"/bin/sh", "-c",
                           fmt::format("exec \"$0\" bubbles 台本.txt --config config.toml {} >out.txt 2>err.txt", options),
                           quorvane_argv({}).front()});
    return env;
}

class EditorSession {
public:
    // Starts the editor in `folder` on its script and configuration, with
    // the settings of `env` and the options; its output goes to out.txt and
    // err.txt there.
    explicit EditorSession(const std::filesystem::path& folder, std::vector<std::string> env = {},
                           std::string_view options = "--no-open")
        : folder_(folder), editor_(editor_argv(std::move(env), options), folder)
    {
        address = wait_for_address(folder / "out.txt");
        if (address.empty()) return;
        const auto colon = address.find(':', 7);
        port = static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
        host_ = fmt::format("127.0.0.1:{}", port);
        const auto exchange = send(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", address.substr(address.find('/', 7)), host_));
        if (exchange.status != 303 || !exchange.header("Set-Cookie")) return;
        const std::string set_cookie = *exchange.header("Set-Cookie");
        cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    }

    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;
    // An editor left running is asked to quit, and killed when it has no
    // session to ask through; the process is waited for.
    ~EditorSession()
    {
        if (ended_) return;
        if (ready()) (void)post("/api/quit", "{}");
        else editor_.signal(SIGKILL);
    }

    // The editor is up and the session open.
    bool ready() const { return !cookie_.empty(); }
    std::string errors() const { return read_file(folder_ / "err.txt"); }

    RawResponse send(const std::string& request) const
    {
        Client client(port);
        client.send(request);
        return client.read();
    }
    RawResponse get(std::string_view path) const
    {
        return send(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\n\r\n", path, host_, cookie_));
    }
    RawResponse post(std::string_view path, const std::string& body) const
    {
        return send(fmt::format("POST {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: http://{}\r\nContent-Type: "
                                "application/json\r\nContent-Length: {}\r\n\r\n{}",
                                path, host_, cookie_, host_, body.size(), body));
    }
    // Asks the editor to quit and waits for it to end.
    ProcessResult quit()
    {
        (void)post("/api/quit", "{}");
        return wait();
    }
    ProcessResult wait()
    {
        ended_ = true;
        return editor_.wait();
    }
    void signal(int number) { editor_.signal(number); }

    const std::string& host() const { return host_; }
    const std::string& cookie() const { return cookie_; }

    std::string address;
    std::uint16_t port = 0;

private:
    std::filesystem::path folder_;
    Process editor_;
    std::string host_;
    std::string cookie_;
    bool ended_ = false;
};

} // namespace qrn::testing
