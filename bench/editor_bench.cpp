// The placement editor on a one-hour project (720 lines, 120 stage
// directions, 120 cuts) at 1920 x 1080: the state document and a layout
// request as the page sends them, with the item image cache cold (the first
// request of a session) and warm (every later one); and media streamed over
// loopback from the running server.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/socket.hpp"
#include "platform/user_file.hpp"
#include "bench_font.hpp"
#include "qrn-bubbles/layout_api.hpp"
#include "qrn-bubbles/responses.hpp"
#include "qrn-bubbles/server.hpp"
#include "qrn-bubbles/state.hpp"

namespace {

using namespace qrn;
namespace fs = std::filesystem;

using bench::font;

// 60 scenes of one minute: 12 lines of 5 s, 2 stage directions, 2 cuts each.
Timeline one_hour()
{
    Timeline t;
    // One hour is 3,600,000 ms, and the loop below fills it exactly with 60 scenes of 60,000 ms
    // each.
    t.duration_ms = 3'600'000;
    for (int s = 1; s <= 60; ++s) {
        SceneEntry scene;
        scene.id = fmt::format("S{:02}", s);
        scene.index = static_cast<std::uint64_t>(s);
        // Scene s covers [(s-1)·60000, s·60000) ms; for example, s = 2 runs from 60,000 to
        // 120,000.
        scene.start_ms = (s - 1) * 60'000;
        scene.end_ms = s * 60'000;
        // The two 30,000 ms cuts tile the scene end to end: C01 starts at the scene's start and
        // C02 ends at its end.
        for (int c = 0; c < 2; ++c)
            scene.cuts.push_back({fmt::format("{}-C{:02}", scene.id, c + 1), scene.start_ms + c * 30'000,
                                  scene.start_ms + (c + 1) * 30'000, std::nullopt});
        // Each stage direction starts with one of the cuts and lasts 8000 ms.
        for (int n = 0; n < 2; ++n)
            scene.notes.push_back({fmt::format("{}-N{:02}", scene.id, n + 1), "雨が降り出す。遠くで雷が鳴る",
                                   scene.start_ms + n * 30'000, scene.start_ms + n * 30'000 + 8000});
        // Lines start every 5000 ms and last 4500 ms, so the last one (l = 11) runs from +55,000
        // to +59,500 and stays inside its scene. Lines go into the timeline's flat list, 720 in
        // all, and are tied to a scene only by id.
        for (int l = 0; l < 12; ++l) {
            LineEntry line;
            line.id = fmt::format("{}-L{:03}", scene.id, l + 1);
            line.scene = scene.id;
            line.text = l % 2 ? "今日はいい天気ですね。散歩に行きましょうか" : "そうですね、公園まで歩きましょう";
            line.start_ms = scene.start_ms + l * 5000;
            line.end_ms = line.start_ms + 4500;
            t.lines.push_back(std::move(line));
        }
        t.scenes.push_back(std::move(scene));
    }
    return t;
}

std::unique_ptr<EditorModel> model()
{
    auto m = std::make_unique<EditorModel>();
    m->timeline = one_hour();
    m->font = font();
    m->folder = fs::temp_directory_path();
    return m;
}

// The model is rebuilt outside the timing on each iteration, so every timed api_state call is the
// first one on a fresh model.
void BM_StateDocumentCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto m = model();
        state.ResumeTiming();
        benchmark::DoNotOptimize(compact_json(api_state(*m, {})).size());
    }
}
BENCHMARK(BM_StateDocumentCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_StateDocumentWarm(benchmark::State& state)
{
    // One untimed call before the loop fills whatever the first request builds, so the loop
    // measures only later requests.
    auto m = model();
    (void)api_state(*m, {});
    for (auto _ : state) benchmark::DoNotOptimize(compact_json(api_state(*m, {})).size());
}
BENCHMARK(BM_StateDocumentWarm)->Unit(benchmark::kMillisecond);

// A layout of a set whose one box moves on every request, as while dragging.
void BM_LayoutWhileDragging(benchmark::State& state)
{
    auto m = model();
    (void)api_state(*m, {});
    // x steps 100, 101, … 1000, then wraps to 1, so no two successive requests place the box at
    // the same x.
    std::int32_t x = 100;
    for (auto _ : state) {
        Placements set{{"S30-L001", Placed{BubbleKind::bubble, x, 100, 400, 500, Tail{-40, 300}, 0, 0}}};
        x = x % 1000 + 1;
        auto items = api_layout(*m, set);
        if (!items) state.SkipWithError("layout refused");
        benchmark::DoNotOptimize(compact_json(*items).size());
    }
}
BENCHMARK(BM_LayoutWhileDragging)->Unit(benchmark::kMillisecond);

// One whole 256 MiB file at a time over a loopback connection.
void BM_MediaThroughput(benchmark::State& state)
{
    // The file is 256 blocks of 1 MiB, 256 MiB in all, written and committed before the server
    // opens it.
    const fs::path file = fs::temp_directory_path() / fmt::format("qrn-editor-bench-{}.mp4", std::rand());
    {
        std::string block(1 << 20, 'v');
        auto writer = platform::UserFileWriter::create(file).value();
        for (int i = 0; i < 256; ++i) (void)writer.write(block);
        (void)writer.commit();
    }
    // Cut S01-C01 is served from the file just written, which is also passed as the second media
    // argument.
    auto server = start_bubbles_server(model(), {{"S01-C01", open_media_file(file).value()}},
                                       open_media_file(file).value(), {})
                      .value();
    const std::uint16_t port = server->port;
    // The cookie is named qrn_<port> and carries the server's token; the quit request below reuses
    // the same name=value text.
    const std::string request = fmt::format("GET /media/asset/S01-C01 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: qrn_{}={}\r\n\r\n",
                                            port, port, server->token);
    // The server is moved into its own thread, whose loop runs until the quit request arrives; the
    // thread is joined after that.
    std::thread loop([s = std::move(server)]() mutable { (void)run_bubbles_server(std::move(s), [](const ServerEvent&) {}); });
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (auto _ : state) {
        auto socket = platform::Socket::connect_loopback(port).value();
        (void)socket.write_all(request, std::chrono::seconds(10));
        std::uint64_t got = 0;
        // Reading stops on an error, on a closed connection or once 256 MiB has arrived. got
        // includes the response headers, so the stop can come a little before the body's last
        // bytes.
        for (;;) {
            auto n = socket.read_some(buffer.data(), buffer.size(), std::chrono::seconds(10));
            if (!n || *n == 0) break;
            got += *n;
            if (got >= (std::uint64_t{256} << 20)) break;
        }
        total += got;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    // The quit request's cookie is the text of the media request from "qrn_" up to the blank line,
    // i.e. qrn_<port>=<token>. The Origin header names the same loopback host and port.
    auto quit = platform::Socket::connect_loopback(port).value();
    (void)quit.write_all(fmt::format("POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}\r\nOrigin: "
                                     "http://127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n",
                                     port, request.substr(request.find("qrn_"), request.find("\r\n\r\n") - request.find("qrn_")), port),
                         std::chrono::seconds(10));
    loop.join();
    fs::remove(file);
}
BENCHMARK(BM_MediaThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
