#include "qrn-engines/lock.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qrn {
namespace {

TEST(EngineLockKey, NameAndPort)
{
    const struct {
        std::string name;
        std::string url;
        std::string key;
    } cases[] = {
        {"voicevox", "http://127.0.0.1:50021", "voicevox_50021"},
        {"voicevox", "http://127.0.0.1:50021/", "voicevox_50021"},
        {"xtts", "http://localhost:8020", "xtts_8020"},
        {"voicevox", "http://[::1]:50021", "voicevox_50021"},
        {"voicevox", "http://engine.local", "voicevox_http___engine_local"},
        {"voicevox", "http://engine:", "voicevox_http___engine_"},
        {"aivis", "http://h:80x", "aivis_80"},
        {"aivis", "", "aivis_"},
        {"音声合", "http://h:1", "____1"},
        {"a-b", "エンジン:9", "a_b_9"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_lock_key(c.name, c.url), c.key) << c.name << " " << c.url;
    EXPECT_EQ(sanitize_key_part("aZ09-é日"), "aZ09___");
}

} // namespace
} // namespace qrn
