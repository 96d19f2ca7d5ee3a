#include "qrn-script/script.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qrn {
namespace {

TEST(Script, DiagnosticsPrintWithTheirLine)
{
    EXPECT_EQ(format_diagnostic({"メッセージ", 12}), "12 行目: メッセージ");
    EXPECT_EQ(format_diagnostic({"メッセージ", 0}), "メッセージ");
}

TEST(Script, FreshContextHasTheDefaults)
{
    const Script script;
    EXPECT_TRUE(script.warnings.empty());
    EXPECT_TRUE(script.errors.empty());
    EXPECT_FALSE(script.pending_role);
    EXPECT_EQ(script.pause.sentence, 500.0);
    EXPECT_EQ(script.pause.cast, 300.0);
    EXPECT_EQ(script.pause.paragraph, 1500.0);
}

TEST(Script, LineOffsetsAddToTheRole)
{
    CastDef role;
    role.role = "山田";
    role.pan = 0.2;
    role.room["room_size"] = 0.8;

    EXPECT_EQ(role.with_line_offsets({}), role);

    const CastDef moved = role.with_line_offsets(LineParams{.pan = 0.3, .distance = 0.5, .volume = -0.25});
    EXPECT_DOUBLE_EQ(moved.pan, 0.5);
    EXPECT_DOUBLE_EQ(moved.distance, 1.5);
    EXPECT_DOUBLE_EQ(moved.volume, 0.75);
    EXPECT_EQ(moved.room, role.room);

    const CastDef raised = role.with_line_offsets(LineParams{.height = 0.5});
    EXPECT_FALSE(raised.height);
    EXPECT_EQ(raised.height_offset, 0.5);
}

TEST(Script, SpecsDifferingInAnyFieldAreDistinct)
{
    const SynthSpec base{"voicevox", "ずんだもん", "ノーマル", "ja", {{"speedScale", 1.2}}, false};
    std::set<SynthSpec> specs{base};
    auto with = [&](auto change) {
        SynthSpec spec = base;
        change(spec);
        return spec;
    };
    // Texts that would run together when concatenated must stay apart.
    const SynthSpec variants[] = {
        with([](SynthSpec& s) { s.engine = "voicevoxず"; s.speaker_name = "んだもん"; }),
        with([](SynthSpec& s) { s.style = "あまあま"; }),
        with([](SynthSpec& s) { s.language = "en"; }),
        with([](SynthSpec& s) { s.params["speedScale"] = std::string("1.2"); }),
        with([](SynthSpec& s) { s.params["pitchScale"] = 0.0; }),
        with([](SynthSpec& s) { s.style_override = true; }),
    };
    for (const auto& spec : variants) EXPECT_TRUE(specs.insert(spec).second);
    EXPECT_FALSE(specs.insert(base).second);
}

} // namespace
} // namespace qrn
