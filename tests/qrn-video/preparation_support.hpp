#pragma once
// A built script folder for the render preparation, with a small screen and
// the real ffmpeg, and the warnings the preparation logs.

#include <gtest/gtest.h>

#include "../support/built_project.hpp"
#include "../support/collected_log.hpp"
#include "qrn-config/config_load.hpp"
#include "qrn-video/render_preparation.hpp"

namespace qrn {

namespace fs = std::filesystem;

// Two scenes: a cut of 10 ms that rounds to no frame, one of no length, and
// two cuts without material in tracks/.
inline Timeline prepared_timeline()
{
    std::vector<SceneEntry> scenes{
        {"S01", "朝", 1, false, 0, 1000,
         {{"S01-C01", 0, 10, std::nullopt}, {"S01-C02", 10, 10, std::nullopt}, {"S01-C03", 10, 1000, std::nullopt}},
         {},
         std::nullopt},
        {"S02", "昼", 2, false, 1000, 2000, {{"S02-C01", 1000, 2000, std::nullopt}}, {}, std::nullopt},
    };
    return qrn::testing::project_timeline(2000, std::move(scenes),
                                          {qrn::testing::project_line("S01-L001", "花子", "おはよう", 100, 900)});
}

class Preparation : public ::testing::Test {
protected:
    qrn::testing::TempDir root;
    fs::path folder = root / "作品";
    Config config = builtin_config();
    qrn::testing::CollectedLog log;

    void SetUp() override
    {
        fs::create_directories(folder / "tracks");
        qrn::testing::write_built_project(folder, prepared_timeline(), qrn::testing::speech_like_wav(2000));
        config.render.width = 160;
        config.render.height = 90;
        config.render.fps = 30;
        config.render.font_size = 12.0f;
        config.render.bubble_padding = config.render.note_padding = 6;
        config.render.margin = config.render.bubble_gap = 4;
        config.render.tail_length = 8;
        config.render.ffmpeg = qrn::testing::REAL_FFMPEG;
        config.render.ffprobe = qrn::testing::REAL_FFPROBE;
        config.render.font_path = qrn::testing::REAL_FONT;
    }

    Result<RenderPlan> prepare(bool editor_mode)
    {
        return prepare_render(folder / qrn::testing::PROJECT_SCRIPT, config.render, folder, editor_mode, log);
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> found;
        for (const std::string& line : log.lines)
            if (line.starts_with("[WARN] ")) found.push_back(line.substr(7));
        return found;
    }
};

} // namespace qrn
