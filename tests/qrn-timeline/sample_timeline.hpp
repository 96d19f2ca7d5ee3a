/*
 * Returns a fresh Timeline that the tests use both as a valid starting point and as the value
 * expected when the fixture is read back. It fills every list. This includes a missing take whose
 * line has reason no_file and null measurements, and a Visual with no kind whose text holds
 * quotes, a backslash and control bytes. The events cover se, bgm_start and bgm_stop.
 */
#pragma once
// A small, valid timeline with every kind of record; it is the one written
// in tests/fixtures/timeline/golden.json.

#include "qrn-timeline/timeline.hpp"

#include <string>

namespace qrn::testing {

inline Timeline sample_timeline()
{
    Timeline t;
    t.script = "台本.txt";
    t.script_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    t.audio_sha256 = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
    t.duration_ms = 9000;
    t.normalize.target_lufs = -17.3;
    t.cast = {
        {"花子", "ずんだもん", "赤い傘\n制服"},
        {"太郎", "", std::nullopt},
    };
    // Cuts within a scene follow on without gaps, and the last cut ends at duration_ms 9000. The
    // scene spans themselves, 0–4200 and 5000–8200, may differ from the cut ends, as they do here.
    t.scenes = {
        {"S01", "出会い", 1, false, 0, 4200,
         {{"S01-C01", 0, 2000, Visual{"駅前の朝\n人通りが多い", VisualKind::image, false}},
          {"S01-C02", 2000, 5000, std::nullopt}},
         {{"S01-N01", "花子が駆け込む", 500, 1500}},
         std::nullopt},
        {"S02", std::nullopt, 2, false, 5000, 8200,
         {{"S02-C01", 5000, 9000, Visual{"夕焼け \"空\" \\ /\x1f\x7f", std::nullopt, true}}},
         {},
         "subtitle"},
    };
    // File names need not match the take ID letter for letter: s02_l1.FLAC belongs to S02_L001.
    t.takes = {
        {"S01_L001", {std::nullopt}, {"S01_L001.wav"}, std::vector<Trim>{{std::nullopt, 120, 35}}, false, std::nullopt},
        {"S01_L002", {std::nullopt}, {}, std::nullopt, true, Reason::no_file},
        {"S02_L001", {std::nullopt}, {"s02_l1.FLAC"}, std::vector<Trim>{{std::nullopt, 0, 0}}, false, std::nullopt},
    };
    t.lines = {
        {"S01-L001", "S01", "花子", "おはよう！", 0, 1800, "S01_L001", std::nullopt, -20.47, 3.17, 3.17, false, 120,
         1920, false, std::nullopt},
        {"S01-L002", "S01", "太郎", "遅いぞ。\tほら\r\n", 2300, 4200, "S01_L002", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Reason::no_file},
        {"S02-L001", "S02", "花子", "きれい", 5000, 8200, "S02_L001", std::nullopt, -40.0, 22.7, 12.0, true, 0, 3200,
         false, std::nullopt},
    };
    t.events = {
        {EventEntry::Se{"chime.wav", 0, -3.5}},
        {EventEntry::BgmStart{"theme.wav", 0}},
        {EventEntry::Se{"door.wav", 2300, 0.0}},
        {EventEntry::BgmStop{8500}},
    };
    return t;
}

} // namespace qrn::testing
