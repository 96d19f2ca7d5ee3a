// `quorvane bubbles` run as a user runs it, driven through its HTTP API: the
// token exchanged for the cookie, the state, a layout, an item image, a save
// and the quit; the saved bubbles.json read back by the render preparation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor_session.hpp"
#include "qrn-video/render_preparation.hpp"
#include "render_support.hpp"

namespace qrn::testing {
namespace {

using std::chrono::milliseconds;

class BubblesSession : public RenderProject {};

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
