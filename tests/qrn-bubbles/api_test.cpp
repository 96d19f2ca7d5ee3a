// The manual placement body, the state document and the API answers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor_support.hpp"
#include "qrn-bubbles/layout_api.hpp"
#include "qrn-bubbles/manual.hpp"
#include "qrn-bubbles/state.hpp"

namespace qrn::testing {
namespace {

TEST(ManualBody, ReadingRules)
{
    const std::string ok = R"({"kind":"bubble","x":1,"y":2,"w":300,"h":400})";
    struct Row {
        std::string body;
        bool read;
    };
    const std::vector<Row> rows = {
        {"", false},
        {"nope", false},
        {R"({"manual":{}})", true},
        {R"({"manual":{}, "id":"S01-L001", "other":[1,{"a":[]}]})", true},
        {R"({"id":1})", false},
        {R"({"manual":{},"manual":{}})", false},
        {R"({"manual":{}} x)", false},
        {R"({"manual":{}} )" "\r\n\t", true},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":3,"h":4,"size":1}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":-3,"h":4}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1.0,"y":2,"w":3,"h":4}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1e2,"y":2,"w":3,"h":4}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"Bubble","x":1,"y":2,"w":3,"h":4}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":3,"h":4,"tail":{"dx":1}}}})", false},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":3,"h":4,"tail":null}}})", true},
        {R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":3,"h":4,"x":5}}})", false},
        {R"({"manual":[]})", false},
    };
    for (const auto& row : rows) EXPECT_EQ(read_manual_body(row.body).has_value(), row.read) << row.body;
    const auto twice = read_manual_body(R"({"manual":{"S01-L001":)" + ok + R"(,"S01-L001":{"kind":"bubble","x":9,"y":2,"w":300,"h":400}}})");
    EXPECT_EQ(twice.value().at("S01-L001").x, 9);
}

TEST(ManualBody, ChecksAgainstTheTimeline)
{
    TempDir dir;
    auto model = editor_model(dir.path());
    auto unknown = parse_manual_body(R"({"manual":{"S09-L999":{"kind":"bubble","x":1,"y":2,"w":3,"h":4}}})", *model);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ApiError::Kind::Invalid);
    EXPECT_EQ(unknown.error().messages.front(), "S09-L999: timeline.json にない ID です");
    auto zero = parse_manual_body(R"({"manual":{"S01-L001":{"kind":"bubble","x":1,"y":2,"w":0,"h":4}}})", *model);
    EXPECT_EQ(zero.error().messages, std::vector<std::string>{"S01-L001: w と h は 1 以上でなければなりません"});
    auto note_tail = parse_manual_body(
        R"({"manual":{"S01-N01":{"kind":"note","x":1,"y":2,"w":30,"h":40,"tail":{"dx":1,"dy":1}}}})", *model);
    EXPECT_EQ(note_tail.error().messages, std::vector<std::string>{"S01-N01: note に tail は指定できません"});
    auto bad = parse_manual_body("{}", *model);
    EXPECT_EQ(bad.error().kind, ApiError::Kind::BadRequest);
    EXPECT_TRUE(bad.error().message.starts_with("JSON を読めません: "));
    // A window that the offsets empty passes reading and fails the fuller check.
    const Placements late{{"S01-L001", Placed{BubbleKind::bubble, 1, 1, 200, 300, std::nullopt, 1400, 0}}};
    EXPECT_TRUE(validate_manual(*model, late).empty());
    EXPECT_EQ(apply_manual(*model, late),
              std::vector<std::string>{"S01-L001: 表示の開始 1500 ms が終了 1500 ms 以降になります"});
    EXPECT_EQ(placed_json(Placed{BubbleKind::bubble, 1200, 80, 300, 420, Tail{-40, 250}, 0, 500}).dump(),
              R"({"end_offset_ms":500,"h":420,"start_offset_ms":0,"tail":{"dx":-40,"dy":250},"w":300,"x":1200,"y":80})");
}

TEST(StateDocument, ScenesCutsItemsAndTheImageCache)
{
    TempDir dir;
    auto model = editor_model(dir.path());
    model->assets["S01-C01"] = CutAsset{"S01-C01", "a.png", MaterialKind::png, false, std::nullopt, "", "", "png_pipe"};
    model->assets["S01-C03"] = CutAsset{"S01-C03", "b.mp4", MaterialKind::video, true, std::nullopt, "bt709", "tv", "mov"};
    const auto state = api_state(*model, {});
    EXPECT_EQ(state["total_frames"], 60);
    EXPECT_EQ(state["fit"], "contain");
    const auto& cuts = state["scenes"][0]["cuts"];
    EXPECT_EQ(cuts[0]["frames"], nlohmann::json({0, 20}));
    EXPECT_EQ(cuts[0]["asset"]["frame_url"], nullptr);
    EXPECT_EQ(cuts[1]["frames"], nlohmann::json({20, 20})); // a cut of zero length
    EXPECT_EQ(cuts[1]["asset"], nullptr);
    EXPECT_EQ(cuts[2]["frames"], nlohmann::json({20, 60}));
    EXPECT_EQ(cuts[2]["asset"]["frame_url"], "/media/frame/S01-C03");
    EXPECT_EQ(cuts[2]["asset"]["frames"], nullptr);
    EXPECT_EQ(state["items"].size(), 3u);
    EXPECT_EQ(state["warnings"][0], "準備の警告");
    for (const auto& item : state["items"]) {
        EXPECT_EQ(item["manual"], nullptr);
        EXPECT_GT(item["image"]["w"].get<int>(), 0);
        EXPECT_EQ(item["scene"], "S01");
    }
    EXPECT_EQ(state["items"][0]["order"].get<int>() + state["items"][1]["order"].get<int>() +
                  state["items"][2]["order"].get<int>(),
              3);
    const std::size_t drawn = model->images.size();
    EXPECT_EQ(drawn, 3u);
    (void)api_state(*model, {});
    EXPECT_EQ(model->images.size(), drawn);
    // A box that only moves is not drawn again; a resized one is.
    auto placed = state["items"][0]["placed"];
    const std::string id = state["items"][0]["id"];
    Placed moved{id.find('N') != std::string::npos ? BubbleKind::note : BubbleKind::bubble, placed["x"].get<int>() + 1,
                 placed["y"], placed["w"], placed["h"], std::nullopt, 0, 0};
    if (!placed["tail"].is_null()) moved.tail = Tail{placed["tail"]["dx"], placed["tail"]["dy"]};
    ASSERT_TRUE(api_layout(*model, {{id, moved}}));
    EXPECT_EQ(model->images.size(), drawn);
    moved.w += 10;
    ASSERT_TRUE(api_layout(*model, {{id, moved}}));
    EXPECT_EQ(model->images.size(), drawn + 1);
    EXPECT_EQ(cut_frame_range(*model, "S01-C02"), std::make_pair(std::int64_t{20}, std::int64_t{20}));
    EXPECT_EQ(cut_frame_range(*model, "S09-C01"), std::nullopt);
}

TEST(Api, AnswersOverTheConnection)
{
    TempDir dir;
    RunningServer server(editor_model(dir.path()), {}, SharedMedia());
    const auto no_id = server.exchange(server.post("/api/render", R"({"manual":{}})"));
    EXPECT_EQ(no_id.status, 400u);
    EXPECT_EQ(no_id.body, R"({"error":"id がありません"})");
    EXPECT_EQ(server.exchange(server.post("/api/render", R"({"manual":{},"id":5})")).body, R"({"error":"id がありません"})");
    EXPECT_EQ(server.exchange(server.post("/api/render", R"({"manual":{},"id":"S09-L001"})")).status, 404u);
    const auto tiny = server.exchange(server.post(
        "/api/render", R"({"id":"S01-N01","manual":{"S01-N01":{"kind":"note","x":1,"y":1,"w":1,"h":1}}})"));
    EXPECT_EQ(tiny.status, 422u);
    EXPECT_EQ(tiny.body, R"({"errors":["S01-N01: 文字が枠に収まりません"]})");
    const auto image = server.exchange(server.post("/api/render", R"({"id":"S01-L001","manual":{}})"));
    EXPECT_EQ(image.status, 200u);
    EXPECT_EQ(image.header("Content-Type"), "image/png");
    EXPECT_EQ(image.header("X-QRN-Clipped"), "0");
    const auto saved = server.exchange(server.post("/api/save", R"({"manual":{}})"));
    EXPECT_EQ(saved.body, R"({"saved":true,"warnings":[]})");
    const auto state = nlohmann::json::parse(server.exchange(server.get("/api/state")).body);
    EXPECT_EQ(state["items"][0]["manual"], nullptr);
    server.quit();
    const auto events = server.events();
    EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.message == "bubbles.json を保存しました"; }), 1);
    EXPECT_EQ(events.back().message, "bubbles を終了しました");
    ASSERT_TRUE(server.outcome);
    EXPECT_TRUE(*server.outcome);
}

// A second server on the port of a running one is refused, on every
// system: the port is never shared.
TEST(Api, APortInUseIsRefused)
{
    TempDir dir;
    RunningServer server(editor_model(dir.path()), {}, SharedMedia());
    ServerOptions options;
    options.port = server.port;
    options.ffmpeg = REAL_FFMPEG;
    const auto second = start_bubbles_server(editor_model(dir.path()), {}, SharedMedia(), options);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with(fmt::format("ポート {} で待ち受けできません: ", server.port))) << second.error();
    EXPECT_EQ(server.exchange(server.get("/api/state")).status, 200u);
}

} // namespace
} // namespace qrn::testing
