#pragma once
// What the editor tests share: a small editor model over a real font, a
// running editor server with its request loop on a thread, and a client that
// speaks raw HTTP over a loopback socket.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/socket.hpp"
#include "qrn-base/text_case.hpp"
#include "qrn-bubbles/server.hpp"
#include "qrn-render/font.hpp"
#include "../support/built_project.hpp"

namespace qrn::testing {

inline const FontFace& editor_font()
{
    static const FontFace font = [] {
        auto loaded = load_font_file(REAL_FONT, 0);
        if (!loaded) throw std::runtime_error(loaded.error().to_string());
        return *loaded;
    }();
    return font;
}

// One scene of three cuts (the second of zero length), two lines and a
// stage direction over 6 s.
inline Timeline editor_timeline()
{
    SceneEntry scene;
    scene.id = "S01";
    scene.name = "テスト";
    scene.index = 1;
    scene.end_ms = 6000;
    scene.cuts = {{"S01-C01", 0, 2000, std::nullopt},
                  {"S01-C02", 2000, 2000, std::nullopt},
                  {"S01-C03", 2000, 6000, std::nullopt}};
    scene.notes = {{"S01-N01", "夜の公園", 0, 6000}};
    return project_timeline(6000, {scene},
                            {project_line("S01-L001", "太郎", "こんにちは", 100, 1500),
                             project_line("S01-L002", "花子", "元気ですか", 2100, 3500)});
}

// A bubble the user placed, with its tail.
inline Placed bubble(std::int32_t x, std::int32_t y, std::uint32_t w = 200, std::uint32_t h = 300)
{
    return Placed{BubbleKind::bubble, x, y, w, h, Tail{-20, 150}, 0, 0};
}

inline RenderConfig editor_render()
{
    RenderConfig render;
    render.width = 640;
    render.height = 360;
    render.fps = 10;
    render.font_size = 20.0f;
    render.bubble_padding = 10;
    render.note_padding = 8;
    render.margin = 8;
    render.bubble_gap = 8;
    render.tail_length = 16;
    return render;
}

inline std::unique_ptr<EditorModel> editor_model(const std::filesystem::path& folder, Timeline timeline = editor_timeline(),
                                                 RenderConfig render = editor_render())
{
    auto model = std::make_unique<EditorModel>();
    model->timeline = std::move(timeline);
    model->font = editor_font();
    model->render = render;
    model->folder = folder;
    model->warnings = {"準備の警告"};
    return model;
}

struct RawResponse {
    unsigned status = 0; // 0: closed without an answer
    std::vector<HttpHeader> headers;
    std::string body;
    std::string raw_head; // every status line and header as received

    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto& h : headers)
            if (equal_ignoring_ascii_case(h.name, name)) return h.value;
        return std::nullopt;
    }
};

class Client {
public:
    explicit Client(std::uint16_t port) : socket_(platform::Socket::connect_loopback(port).value()) {}

    void send(std::string_view bytes) { ASSERT_TRUE(socket_.write_all(bytes, std::chrono::seconds(10))); }

    // One answer; an interim 100 is kept in raw_head and skipped.
    RawResponse read(bool head_only = false, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        RawResponse out;
        for (;;) {
            std::size_t end;
            while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
                if (!fill(limit)) return out;
            const std::string head = pending_.substr(0, end + 2);
            pending_.erase(0, end + 4);
            out.raw_head += head + "\r\n";
            out.status = static_cast<unsigned>(std::stoul(head.substr(9, 3)));
            out.headers.clear();
            std::size_t at = head.find("\r\n") + 2;
            while (at < head.size()) {
                const std::size_t eol = head.find("\r\n", at);
                const std::string line = head.substr(at, eol - at);
                const std::size_t colon = line.find(':');
                out.headers.push_back({line.substr(0, colon), std::string(trim_blank(line.substr(colon + 1)))});
                at = eol + 2;
            }
            if (out.status != 100) break;
        }
        const auto length = out.header("Content-Length");
        const std::size_t size = head_only || !length ? 0 : std::stoul(*length);
        while (pending_.size() < size)
            if (!fill(limit)) break;
        out.body = pending_.substr(0, size);
        pending_.erase(0, std::min(size, pending_.size()));
        return out;
    }

    // True when the server closed the connection (nothing more comes).
    bool closed_by_peer(std::chrono::milliseconds limit)
    {
        char c;
        auto n = socket_.read_some(&c, 1, limit);
        return n && *n == 0;
    }

    platform::Socket& socket() { return socket_; }

private:
    static std::string_view trim_blank(std::string_view text)
    {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        return text;
    }
    bool fill(std::chrono::milliseconds limit)
    {
        char buffer[65536];
        auto n = socket_.read_some(buffer, sizeof buffer, limit);
        if (!n || *n == 0) return false;
        pending_.append(buffer, *n);
        return true;
    }

    platform::Socket socket_;
    std::string pending_;
};

// The editor server with its request loop on a thread; the events it logs
// are kept in order.
class RunningServer {
public:
    RunningServer(std::unique_ptr<EditorModel> model, std::map<std::string, SharedMedia> media, SharedMedia audio,
                  ServerOptions options = {})
    {
        if (options.ffmpeg.empty()) options.ffmpeg = REAL_FFMPEG;
        auto started = start_bubbles_server(std::move(model), std::move(media), std::move(audio), options);
        if (!started) throw std::runtime_error(started.error());
        server_ = started->get();
        port = (*started)->port;
        token = (*started)->token;
        loop_ = std::thread([this, s = std::move(*started)]() mutable {
            outcome = run_bubbles_server(std::move(s), [this](const ServerEvent& event) {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            });
        });
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;
    ~RunningServer()
    {
        if (loop_.joinable()) quit();
    }

    std::string host() const { return fmt::format("127.0.0.1:{}", port); }
    std::string cookie() const { return fmt::format("qrn_{}={}", port, token); }
    std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

    // A GET with the right Host and cookie, plus `extra` header lines.
    std::string get(std::string_view target, std::string_view extra = {}, std::string_view method = "GET") const
    {
        return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\n{}\r\n", method, target, host(), cookie(),
                           extra);
    }
    // A POST that passes the guard, with the body.
    std::string post(std::string_view target, std::string_view body, std::string_view extra = {}) const
    {
        return fmt::format("POST {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nOrigin: {}\r\nContent-Type: "
                           "application/json\r\nContent-Length: {}\r\n{}\r\n{}",
                           target, host(), cookie(), origin(), body.size(), extra, body);
    }
    RawResponse exchange(std::string_view bytes, bool head_only = false) const
    {
        Client client(port);
        client.send(bytes);
        return client.read(head_only);
    }

    void quit()
    {
        const auto answer = exchange(post("/api/quit", "{}"));
        EXPECT_EQ(answer.status, 200u);
        loop_.join();
    }

    std::vector<ServerEvent> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    EditorModel& model() { return *server_->model; }

    std::uint16_t port = 0;
    std::string token;
    std::optional<std::expected<void, std::string>> outcome;

private:
    BubblesServer* server_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<ServerEvent> events_;
    std::thread loop_;
};

} // namespace qrn::testing
