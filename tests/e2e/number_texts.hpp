#pragma once
// A small script before and after `quorvane number`, and what it prints,
// for the whole-command tests of both systems.

namespace qrn::testing {

inline constexpr const char* SCRIPT = "@cast\n"
                                      "先生:四国めたん\n"
                                      "\n"
                                      "生徒:ずんだもん\n"
                                      "\n"
                                      "@scene 教室\n"
                                      "@script\n"
                                      "#paragraph 朝\n"
                                      "先生: おはよう\n"
                                      "#cut\n"
                                      "生徒: おはようございます\n"
                                      "#note 窓を開ける\n"
                                      "先生: いい天気だね\n";

inline constexpr const char* NUMBERED = "@cast\n"
                                        "先生:四国めたん\n"
                                        "\n"
                                        "生徒:ずんだもん\n"
                                        "\n"
                                        "@scene 教室\n"
                                        "@script\n"
                                        "#paragraph[S01] 朝\n"
                                        "[S01-L001] 先生: おはよう\n"
                                        "#cut[C02]\n"
                                        "[S01-L002] 生徒: おはようございます\n"
                                        "#note[N01] 窓を開ける\n"
                                        "[S01-L003] 先生: いい天気だね\n";

inline constexpr const char* SUMMARY = "台詞 3 行、シーン 1 個、カット 1 個、ト書き 1 個に番号を付けました\n";

} // namespace qrn::testing
