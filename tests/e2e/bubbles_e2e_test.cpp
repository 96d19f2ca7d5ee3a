// `quorvane bubbles` run as a user runs it, driven through its HTTP API: the
// token exchanged for the cookie, the state, a layout, an item image, a save
// and the quit; the saved bubbles.json read back by the render preparation.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "editor_session.hpp"
#include "qrn-bubbles/refusal_log.hpp"
#include "qrn-video/render_preparation.hpp"
#include "render_support.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class BubblesSession : public RenderProject {};

// The log's lines, without their line feeds.
std::vector<std::string> log_lines(const std::filesystem::path& log)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(BubblesSession, EditSaveAndQuitThroughTheApi)
{
    write_project();
    EditorSession editor(folder);
    ASSERT_TRUE(editor.ready()) << editor.errors();
    const std::string& address = editor.address;
    const auto post = [&](std::string_view path, const std::string& body) { return editor.post(path, body); };

    const auto state = editor.get("/api/state");
    ASSERT_EQ(state.status, 200u);
    const auto document = nlohmann::json::parse(state.body);
    EXPECT_EQ(document["canvas"], (nlohmann::json{{"h", HEIGHT}, {"w", WIDTH}}));
    EXPECT_EQ(document["total_frames"], PROJECT_FRAMES);
    const auto& items = document["items"];
    const auto hand = std::ranges::find_if(items, [](const auto& i) { return i["id"] == "S01-L001"; });
    ASSERT_NE(hand, items.end());
    EXPECT_EQ((*hand)["manual"]["x"], BUBBLE_X);

    EXPECT_EQ(post("/api/layout", R"({"manual":{}})").status, 200u);
    const auto image = post("/api/render", R"({"manual":{},"id":"S01-N01"})");
    ASSERT_EQ(image.status, 200u) << image.body;
    EXPECT_TRUE(image.body.starts_with("\x89PNG"));
    EXPECT_TRUE(image.header("X-QRN-Origin"));

    nlohmann::json moved = (*hand)["placed"];
    moved["x"] = BUBBLE_X + 2;
    moved["kind"] = "bubble";
    const auto saved = post("/api/save", nlohmann::json{{"manual", {{"S01-L001", moved}}}}.dump());
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_TRUE(saved.body.starts_with(R"({"saved":true,"warnings":[)"));
    EXPECT_EQ(post("/api/quit", "not json").body, R"({"quitting":true})");
    const auto ended = editor.wait();
    EXPECT_EQ(ended.exit_code, 1) << read_file(folder / "err.txt"); // the default image's warning comes first

    // The render preparation reads what the editor saved.
    const auto manual = read_manual_placements(folder, WIDTH, HEIGHT).value();
    EXPECT_EQ(manual.at("S01-L001").x, BUBBLE_X + 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "bubbles.json.bak"));
    const std::string log = read_file(folder / "Process.log");
    EXPECT_NE(log.find("bubbles.json を保存しました"), std::string::npos);
    EXPECT_NE(log.find("[INFO] bubbles を終了しました"), std::string::npos);
    EXPECT_EQ(log.find(address.substr(address.find("token=") + 6)), std::string::npos);
    EXPECT_NE(read_file(folder / "out.txt").find(address), std::string::npos);
}

// A local program without the token sends refused requests as fast as it
// can, with methods of 7,000 bytes and control characters in the path: the
// log gets each line cut and escaped, and no more than 100 of them.
TEST_F(BubblesSession, RefusalsAreCutEscapedAndAtMostAHundredAMinuteInTheLog)
{
    write_project();
    EditorSession page(folder);
    ASSERT_TRUE(page.ready()) << page.errors();
    const std::string method(7000, 'M');
    constexpr int refused = 150;
    for (int i = 0; i < refused; ++i) {
        const auto answer =
            page.send(fmt::format("{} /\xC2\x9B" "2J\x9B{} HTTP/1.1\r\nHost: {}\r\n\r\n", method, i, page.host()));
        ASSERT_EQ(answer.status, 403u) << i;
    }
    // The answer to the quit is written before the program ends: it is
    // there to read once the process is gone.
    Client quit(page.port);
    quit.send(fmt::format("POST /api/quit HTTP/1.1\r\nHost: {0}\r\nCookie: {1}\r\nOrigin: http://{0}\r\nContent-Type: "
                          "application/json\r\nContent-Length: 2\r\n\r\n{{}}",
                          page.host(), page.cookie()));
    page.wait();
    EXPECT_EQ(quit.read().body, R"({"quitting":true})");

    const auto lines = log_lines(folder / "Process.log");
    std::vector<std::string> refusals;
    std::vector<std::string> left_out;
    for (const auto& line : lines) {
        if (line.starts_with("[WARN] 403 ")) refusals.push_back(line);
        if (line.starts_with("[WARN] 拒否した要求 ")) left_out.push_back(line);
    }
    // One minute is far more than the requests take here.
    ASSERT_EQ(refusals.size(), REFUSAL_LINES_PER_MINUTE);
    for (std::size_t i = 0; i < refusals.size(); ++i)
        EXPECT_EQ(refusals[i], fmt::format("[WARN] 403 {} /\\u{{9b}}2J\\u{{9b}}{}: クッキーがありません", method.substr(0, 80), i));
    EXPECT_EQ(left_out, std::vector<std::string>{"[WARN] 拒否した要求 50 件を記録しませんでした(1 分に 100 件まで)"});
    EXPECT_EQ(lines.back(), "[INFO] bubbles を終了しました");
}

// Stopped by a signal, the editor ends as a quit does: the page that holds
// the token goes from the runtime folder and the log gets its closing line.
// A save killed part-way leaves temporaries, which the next start removes.
TEST_F(BubblesSession, StopSignalEndsLikeAQuitAndTheNextStartRemovesLeftTemporaries)
{
    write_project();
    TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    // A browser that opens nothing.
    write_file(tools / "xdg-open", "#!/bin/sh\nexit 0\n");
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    const std::vector<std::string> env = {"PATH=" + tools.string() + ":" + std::getenv("PATH"),
                                          "XDG_RUNTIME_DIR=" + runtime.path().string()};
    write_file(root / "outside.txt", "kept");

    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        const std::vector<std::string> left = {".bubbles.json.0123456789abcdef.tmp",
                                               ".bubbles.json.bak.fedcba9876543210.tmp"};
        const std::vector<std::string> kept = {".bubbles.json.0123456789ABCDEF.tmp", ".bubbles.json.1111.tmp"};
        for (const auto& name : left) write_file(folder / name, "{");
        for (const auto& name : kept) write_file(folder / name, "{");
        fs::remove(folder / ".bubbles.json.2222222222222222.tmp");
        fs::create_symlink(root / "outside.txt", folder / ".bubbles.json.2222222222222222.tmp");

        EditorSession editor(folder, env, "");
        ASSERT_TRUE(editor.ready()) << editor.errors();
        std::optional<fs::path> page;
        for (int i = 0; i < 600 && !page; ++i) {
            for (const auto& entry : fs::directory_iterator(runtime.path()))
                if (entry.path().filename().string().starts_with("bubbles-")) page = entry.path();
            if (!page) std::this_thread::sleep_for(milliseconds(50));
        }
        ASSERT_TRUE(page);
        EXPECT_EQ(fs::status(*page).permissions(), fs::perms(0600));
        for (const auto& name : left) EXPECT_FALSE(fs::exists(folder / name)) << name;
        for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_TRUE(fs::is_symlink(folder / ".bubbles.json.2222222222222222.tmp"));
        EXPECT_EQ(read_file(root / "outside.txt"), "kept");

        editor.signal(stop);
        const auto ended = editor.wait();
        EXPECT_EQ(ended.exit_code, 128 + stop) << read_file(folder / "err.txt");
        EXPECT_FALSE(fs::exists(*page));
        EXPECT_TRUE(fs::is_empty(runtime.path()));
        const auto lines = log_lines(folder / "Process.log");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[INFO] bubbles を終了しました");
        fs::remove(folder / "out.txt");
    }
}

// The browser is given the start page's address with the runtime folder's
// name percent-encoded: a "#" or "%41" in it would otherwise send the
// browser to another file, with nothing in the log.
TEST_F(BubblesSession, TheBrowserIsGivenTheStartPagesAddressEscaped)
{
    write_project();
    const fs::path runtime = root / "a#b %41 日本";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // A browser that tells what it was given.
    tool("xdg-open", "printf '%s' \"$1\" > \"$QRN_TEST_OPENED\"\n");
    const std::vector<std::string> env = {"PATH=" + tools.string() + ":" + std::getenv("PATH"),
                                          "XDG_RUNTIME_DIR=" + runtime.string(),
                                          "QRN_TEST_OPENED=" + (root / "opened").string()};

    EditorSession editor(folder, env, "");
    // The session is served once the opener has ended.
    ASSERT_TRUE(editor.ready()) << editor.errors();
    const std::string opened = read_file(root / "opened");
    std::optional<fs::path> page;
    for (const auto& entry : fs::directory_iterator(runtime))
        if (entry.path().filename().string().starts_with("bubbles-")) page = entry.path();
    ASSERT_TRUE(page);
    EXPECT_EQ(opened, "file://" + root.path().string() + "/a%23b%20%2541%20%E6%97%A5%E6%9C%AC/" +
                          page->filename().string());
    EXPECT_EQ(editor.post("/api/quit", "{}").body, R"({"quitting":true})");
    EXPECT_EQ(editor.wait().exit_code, 1) << read_file(folder / "err.txt");
    EXPECT_EQ(read_file(folder / "Process.log").find("ブラウザを開けませんでした"), std::string::npos);
}

TEST_F(BubblesSession, PortInUseStopsTheStart)
{
    write_project();
    auto held = platform::LoopbackListener::bind(0).value();
    const auto busy = run_quorvane(
        {"bubbles", PROJECT_SCRIPT, "--config", "config.toml", "--no-open", "--port", std::to_string(held.port())}, folder);
    EXPECT_EQ(busy.exit_code, 2);
    EXPECT_NE(busy.err.find(fmt::format("[ERROR] ポート {} で待ち受けできません: ", held.port())), std::string::npos);
}

} // namespace
} // namespace qrn::testing
