// The work cache in a folder named in the verbatim form (\\?\C:\...), where
// the system takes every character as written and "/" separates nothing.

#include "qrn-build/work_cache.hpp"

#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"
#include "qrn-base/sha256.hpp"

namespace qrn {
namespace {

TEST(WorkCacheVerbatim, StoresFindsAndReadsItsFiles)
{
    testing::TempDir dir;
    const std::filesystem::path work = L"\\\\?\\" + (dir / "作業 フォルダ" / "work").native();
    const std::vector<float> samples{0.25f, -0.5f};
    const std::string key = sha256_hex("key");
    {
        auto cache = WorkCache::open(work, false);
        ASSERT_TRUE(cache) << cache.error().to_string();
        const auto stored = cache->store("resampled/S01_L001.wav", key, samples, std::nullopt);
        ASSERT_TRUE(stored) << stored.error().to_string();
        ASSERT_TRUE(cache->save());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "作業 フォルダ" / "work" / "resampled" / "S01_L001.wav"));
    auto cache = WorkCache::open(work, false);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->lookup("resampled/S01_L001.wav", key));
    const auto read = cache->read_samples("resampled/S01_L001.wav");
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, samples);
    // The prune lists the folders and keeps what was used.
    ASSERT_TRUE(std::move(*cache).prune());
    EXPECT_TRUE(std::filesystem::exists(dir / "作業 フォルダ" / "work" / "resampled" / "S01_L001.wav"));
}

} // namespace
} // namespace qrn
