#include "qrn-build/build_steps.hpp"

#include "qrn-config/config_load.hpp"
#include "qrn-script/parser.hpp"

#include "../support/temp_dir.hpp"
#include "../support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qrn {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

class CollectedLog final : public BuildLog {
public:
    void info(std::string_view m) override { lines.push_back("[INFO] " + std::string(m)); }
    void warn(std::string_view m) override
    {
        ++warned;
        lines.push_back("[WARN] " + std::string(m));
    }
    void error(std::string_view m) override { lines.push_back("[ERROR] " + std::string(m)); }
    std::size_t warnings() const override { return warned; }
    Result<void> check_write_error() const override { return {}; }

    std::vector<std::string> lines;
    std::size_t warned = 0;
};

std::string take_bytes(double seconds, double pitch, double amplitude)
{
    std::vector<std::int32_t> values(static_cast<std::size_t>(seconds * 44100), 0);
    for (std::size_t i = 4410; i + 4410 < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * pitch * static_cast<double>(i) / 44100)));
    const auto bytes = test::wav_bytes({.rate = 44100, .data = test::int_samples(values, 2)});
    return {bytes.begin(), bytes.end()};
}

std::string sound_bytes(double seconds)
{
    std::vector<std::int32_t> values(static_cast<std::size_t>(seconds * 48000) * 2);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>((i * 7919) % 6000) - 3000;
    const auto bytes = test::wav_bytes({.channels = 2, .data = test::int_samples(values, 2)});
    return {bytes.begin(), bytes.end()};
}

// Two scenes in two rooms, twelve lines of two roles with their own
// offsets, one line without a take and one too quiet to reach the target.
std::string project_script(const fs::path& sounds)
{
    std::string text = "@asset\nse_dir = " + sounds.string() + "\nbgm_dir = " + sounds.string() +
                       "\n\n@cast\n語り:北川しずか,distance=0.8\n\n灯子:水野あかり,pan=-0.3\n\n"
                       "@scene 部屋 room_size=0.3,reverb_wet=0.6\n@script\n#paragraph[S01] はじまり\n#bgm_start bgm.wav\n";
    for (int n = 1; n <= 6; ++n)
        text += fmt::format("[S01-L{:03}] {}: 台詞その{}。\n", n, n % 2 ? "語り" : "灯子(pan=0.2)", n);
    text += "#se se.wav\n@scene 外 room_w=20,room_d=30,room_h=10\n@script\n#paragraph[S02] つぎ\n";
    for (int n = 1; n <= 6; ++n) text += fmt::format("[S02-L{:03}] {}: 外の台詞{}。\n", n, n % 2 ? "灯子" : "語り", n);
    return text;
}

struct Built {
    int code = -1;
    std::vector<std::string> log;
    std::map<std::string, std::string> files;
};

Built build_in(const fs::path& folder, const fs::path& sounds, std::size_t workers)
{
    fs::create_directories(folder / "voices");
    write_file(folder / "台本.txt", project_script(sounds));
    for (std::uint32_t scene = 1; scene <= 2; ++scene)
        for (std::uint32_t line = 1; line <= 6; ++line) {
            if (scene == 2 && line == 4) continue;
            const double amplitude = scene == 1 && line == 3 ? 0.01 : 0.1 + 0.03 * line;
            write_file(folder / "voices" / (format_line_file_id({scene, line}) + ".wav"),
                       take_bytes(0.6 + 0.15 * line, 150.0 + 20 * line + scene, amplitude));
        }
    BuildInputs inputs;
    Script parsed;
    inputs.sections = parse_script(parsed, read_file(folder / "台本.txt"));
    EXPECT_TRUE(parsed.errors.empty());
    inputs.stem = "台本";
    inputs.script_sha256 = std::string(64, '0');
    const BuildRequest request{folder / "台本.txt", folder, folder / "voices", false, false};
    CollectedLog log;
    const auto code = build_steps(request, builtin_config(), inputs, log, {workers, {}});
    EXPECT_TRUE(code) << code.error().to_string();
    Built built{code.value_or(-1), log.lines, {}};
    for (const char* name : {"full_dialogue.wav", "tracks/dialogue.wav", "tracks/bgm.wav", "tracks/se.wav",
                             "timeline/timeline.json", "timeline/subtitles.srt", "work/cache.json"})
        built.files[name] = read_file(folder / name);
    return built;
}

TEST(BuildSteps, ManyWorkersBuildWhatOneBuildsInTheSameOrder)
{
    TempDir dir;
    fs::create_directory(dir / "sounds");
    write_file(dir / "sounds" / "bgm.wav", sound_bytes(3.0));
    write_file(dir / "sounds" / "se.wav", sound_bytes(0.4));
    const Built one = build_in(dir / "one", dir / "sounds", 1);
    const Built many = build_in(dir / "many", dir / "sounds", 8);
    EXPECT_EQ(one.code, 1); // the missing take and the clamped gain
    EXPECT_EQ(many.code, one.code);
    for (const auto& [name, bytes] : one.files) {
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(many.files.at(name) == bytes) << name;
    }
    // The same log but for the folder named in the summary.
    ASSERT_EQ(many.log.size(), one.log.size());
    for (std::size_t i = 0; i + 1 < one.log.size(); ++i) EXPECT_EQ(many.log[i], one.log[i]) << i;
    EXPECT_EQ(one.log.back(), "[INFO] 台詞 12 行(不足 1 行)を出力しました: " + (dir / "one").string());
    EXPECT_TRUE(one.log.at(0).starts_with("[WARN] S01-L003: 正規化のゲインが制限に掛かりました(必要 +")) << one.log.at(0);
    EXPECT_EQ(one.log.at(1), "[WARN] S02-L004: 不足(no_file)。仮の無音を置きます: 収録ファイルがありません");
    EXPECT_TRUE(one.log.at(2).starts_with("[INFO] 基準ゲイン(較正値): ")) << one.log.at(2);
}

} // namespace
} // namespace qrn
