// The example in a script folder whose path is longer than the 260
// characters (MAX_PATH) that Windows long allowed, as a project deep in a
// synchronised folder or under a long user name is. Every command names
// the script, its settings and its sound folders by their full paths from a
// working folder outside it: number, build, render and the editor work there
// as anywhere.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "../../qrn-bubbles/editor_support.hpp"
#include "../../support/long_folder.hpp"
#include "demo_project.hpp"
#include "demo_render.hpp"

namespace qrn::testing {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return platform::path_utf8_bytes(path); }

class WindowsLongFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = windows_render_tools_missing();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_TRUE(deep.made());
        ASSERT_GT(folder.native().size(), 300u);
        copy_demo(folder);
        // The sound folders, relative to the working folder in the example, by their full paths.
        std::string text = read_file(deep / "台本.txt");
        const std::string assets = "bgm_dir = bgm\nse_dir = se\n";
        ASSERT_NE(text.find(assets), std::string::npos);
        text.replace(text.find(assets), assets.size(),
                     "bgm_dir = " + utf8(folder / "bgm") + "\nse_dir = " + utf8(folder / "se") + "\n");
        write_file(deep / "台本.txt", text);

        const ProgramRun numbered = quorvane({"number", script()}, root.path());
        ASSERT_EQ(numbered.exit_code, 0u) << numbered.err;
        EXPECT_EQ(numbered.out, "台詞 16 行、シーン 3 個、カット 3 個、ト書き 3 個に番号を付けました\n");
        const ProgramRun takes = run_program(built_path(built::demo_takes), {script(), utf8(folder / "voices")}, root.path());
        ASSERT_EQ(takes.exit_code, 0u) << takes.err;
        const ProgramRun built = quorvane({"build", script(), "--config", config()}, root.path());
        ASSERT_EQ(built.exit_code, 0u) << built.err;
        EXPECT_EQ(built.err, "");
        EXPECT_TRUE(built.out.ends_with(demo_summary(utf8(folder)))) << built.out;
        // The example lasts 43.63 s.
        EXPECT_EQ((check_build_wavs(folder) + 47) / 48, 43629);
        ASSERT_EQ(prepare_demo_render(folder, root.path()), "");
    }

    std::string script() const { return utf8(deep / "台本.txt"); }
    std::string config() const { return utf8(folder / "quorvane.toml"); }

    TempDir root;
    LongFolder deep{root.path()};
    const fs::path& folder = deep.path();
};

TEST_F(WindowsLongFolder, RenderWritesTheWholeVideo)
{
    const ProgramRun rendered = quorvane({"render", script(), "--config", config()}, root.path());
    check_demo_render(rendered, folder);
}

// The editor run as a user runs it (no browser): its address read from its
// output, the start token exchanged for the session cookie, which goes with
// every request after.
class EditorRun {
public:
    EditorRun(const std::vector<std::string>& args, const fs::path& working) : program_(quorvane_exe(), args, working)
    {
        std::string address;
        for (int i = 0; i < 1200 && address.empty() && program_.running(); ++i) {
            const std::string out = program_.out();
            const auto at = out.find("http://127.0.0.1:");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                address = out.substr(at, out.find('\n', at) - at);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (address.empty()) return;
        host_ = address.substr(7, address.find('/', 7) - 7);
        port_ = static_cast<std::uint16_t>(std::stoi(host_.substr(host_.find(':') + 1)));
        const auto started = send(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", address.substr(7 + host_.size()), host_));
        if (const auto set_cookie = started.header("Set-Cookie"); started.status == 303 && set_cookie)
            cookie_ = set_cookie->substr(0, set_cookie->find(';'));
    }

    bool ready() const { return !cookie_.empty(); }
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
    ProgramRun wait(std::chrono::seconds limit) { return program_.wait(limit); }

private:
    RawResponse send(const std::string& request) const
    {
        Client client(port_);
        client.send(request);
        return client.read();
    }

    StartedProgram program_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string cookie_;
};

// The editor driven through its HTTP API: the state with every cut's
// material, a material's bytes, a save into the folder and the quit.
TEST_F(WindowsLongFolder, TheEditorServesTheMaterialsAndSaves)
{
    EditorRun editor({"bubbles", script(), "--config", config(), "--no-open"}, root.path());
    ASSERT_TRUE(editor.ready()) << editor.wait(std::chrono::seconds(10)).err;

    const auto state = editor.get("/api/state");
    ASSERT_EQ(state.status, 200u) << state.body;
    const auto document = nlohmann::json::parse(state.body);
    std::map<std::string, std::string> assets;
    for (const auto& scene : document["scenes"])
        for (const auto& cut : scene["cuts"])
            if (cut["asset"].is_object()) assets[cut["id"]] = cut["asset"]["url"];
    EXPECT_EQ(assets.size(), 6u) << state.body; // the last shows the default image
    for (const auto& [cut, file] : {std::pair{"S01-C01", "tracks/S01.png"}, {"S03-C02", "default.png"}}) {
        const auto image = editor.get(assets.at(cut));
        ASSERT_EQ(image.status, 200u) << cut;
        EXPECT_EQ(image.body, read_file(deep / file)) << cut;
    }

    const auto& items = document["items"];
    ASSERT_FALSE(items.empty());
    nlohmann::json moved = items[0]["placed"];
    moved["x"] = moved["x"].get<int>() + 2;
    moved["kind"] = items[0]["kind"];
    const std::string id = items[0]["id"];
    const auto saved = editor.post("/api/save", nlohmann::json{{"manual", {{id, moved}}}}.dump());
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(nlohmann::json::parse(read_file(folder / "bubbles.json"))["items"][id]["x"], moved["x"]);
    EXPECT_EQ(editor.post("/api/quit", "{}").body, R"({"quitting":true})");
    const ProgramRun ended = editor.wait(std::chrono::seconds(60));
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.err.find("[ERROR]"), std::string::npos) << ended.err;
    EXPECT_NE(ended.out.find("bubbles を終了しました"), std::string::npos) << ended.out;
}

} // namespace
} // namespace qrn::testing
