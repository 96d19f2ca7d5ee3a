#include "qrn-build/cache_keys.hpp"

#include "qrn-base/sha256.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qrn {
namespace {

TEST(CacheKeys, ResampledKeyNamesVersionRateAndTakeDigest)
{
    const std::string take = sha256_hex("take bytes");
    EXPECT_EQ(resampled_cache_key(take), sha256_hex("resampled|v1|48000|" + take));
    EXPECT_NE(resampled_cache_key(take), resampled_cache_key(sha256_hex("take bytes.")));
}

TEST(CacheKeys, LinesKeySlotsInShortestDecimals)
{
    const std::string rkey = resampled_cache_key(sha256_hex("take"));
    struct Case {
        double threshold, target, boost, cut;
        bool prefade;
        const char* slots;
    };
    const Case cases[] = {
        {-50.0, -17.3, 24.0, 24.0, false, "-50|-17.3|24|24|false"},
        {-0.0, -23.0, 0.5, 1e-7, true, "0|-23|0.5|0.0000001|true"},
        {-60.25, -16.0, 12.0, 1e21, false, "-60.25|-16|12|1000000000000000000000|false"},
    };
    for (const Case& c : cases) {
        VoiceConfig voice;
        voice.trim_threshold_db = c.threshold;
        NormalizeConfig normalize{c.target, c.boost, c.cut, c.prefade};
        EXPECT_EQ(lines_cache_key(rkey, 4800, 43200, voice, normalize),
                  sha256_hex("lines|v1|" + rkey + "|4800|43200|" + c.slots))
            << c.slots;
    }
}

TEST(CacheKeys, MarginsEnterOnlyThroughTheSpan)
{
    const std::string rkey = resampled_cache_key(sha256_hex("take"));
    VoiceConfig voice;
    VoiceConfig other_margins = voice;
    other_margins.trim_head_margin_ms += 10;
    other_margins.trim_tail_margin_ms += 10;
    const NormalizeConfig normalize;
    EXPECT_EQ(lines_cache_key(rkey, 100, 200, voice, normalize), lines_cache_key(rkey, 100, 200, other_margins, normalize));
    EXPECT_NE(lines_cache_key(rkey, 100, 200, voice, normalize), lines_cache_key(rkey, 100, 201, voice, normalize));
    NormalizeConfig prefade = normalize;
    prefade.dump_prefade = true;
    EXPECT_NE(lines_cache_key(rkey, 100, 200, voice, normalize), lines_cache_key(rkey, 100, 200, voice, prefade));
}

} // namespace
} // namespace qrn
