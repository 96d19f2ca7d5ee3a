#include "qrn-timeline/cut_speakers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace qrn {
namespace {

LineEntry line(std::string cast, std::int64_t start, std::int64_t end)
{
    LineEntry l;
    l.cast = std::move(cast);
    l.start_ms = start;
    l.end_ms = end;
    return l;
}

CutEntry cut(std::int64_t start, std::int64_t end) { return CutEntry{"S01-C01", start, end, std::nullopt}; }

// The rule as it reads: every line in order, each cast once, the first entry
// of its name.
std::vector<const CastEntry*> by_the_rule(const Timeline& t, const CutEntry& c)
{
    std::vector<const CastEntry*> found;
    std::vector<std::string> seen;
    for (const LineEntry& l : t.lines) {
        if (!(l.start_ms < c.end_ms && c.start_ms < l.end_ms)) continue;
        if (std::find(seen.begin(), seen.end(), l.cast) != seen.end()) continue;
        seen.push_back(l.cast);
        const auto entry = std::find_if(t.cast.begin(), t.cast.end(), [&](const CastEntry& e) { return e.name == l.cast; });
        if (entry != t.cast.end()) found.push_back(&*entry);
    }
    return found;
}

TEST(CutSpeakers, EdgesNamesWithoutEntryAndRepeatedEntries)
{
    Timeline t;
    t.cast = {{"花子", "", std::nullopt}, {"太郎", "", "眼鏡"}, {"先生", "", std::nullopt}, {"太郎", "二人目", std::nullopt}};
    t.lines = {
        line("先生", 0, 1000),    // ends where the second cut starts
        line("花子", 1900, 2500), // first named after 太郎 in time, before him in line order
        line("太郎", 1500, 1800),
        line("謎", 1600, 1700),   // no cast entry
        line("太郎", 1950, 2000), // named again
        line("先生", 3000, 3500), // starts where the second cut ends
    };
    const std::vector<CutEntry> cuts = {cut(0, 1000), cut(1000, 3000), cut(3000, 4000), cut(3000, 3000)};
    const std::vector<const CutEntry*> all = {&cuts[0], &cuts[1], &cuts[2], &cuts[3]};
    const auto found = cast_in_intervals(t, all);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], (std::vector<const CastEntry*>{&t.cast[2]}));
    EXPECT_EQ(found[1], (std::vector<const CastEntry*>{&t.cast[0], &t.cast[1]}));
    EXPECT_EQ(found[2], (std::vector<const CastEntry*>{&t.cast[2]}));
    EXPECT_TRUE(found[3].empty());
    for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_EQ(cast_in_interval(t, cuts[i]), found[i]) << i;
}

// Random timelines against the rule: lines in any time order, overlapping,
// of zero or negative length; cuts that tile the time as a valid timeline's
// do, and cuts that overlap and nest, which only an invalid one holds.
TEST(CutSpeakers, TheSweepFindsWhatTheRuleFinds)
{
    std::mt19937 random(20250310);
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    for (int round = 0; round < 300; ++round) {
        Timeline t;
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const auto time = [&] { return static_cast<std::int64_t>(random() % 2000); };
        for (std::size_t i = 0, n = pick(5); i < n; ++i) t.cast.push_back({names[pick(names.size())], "", std::nullopt});
        for (std::size_t i = 0, n = pick(40); i < n; ++i) {
            const std::int64_t start = time();
            const std::int64_t length = static_cast<std::int64_t>(random() % 400) - (round % 7 == 0 ? 100 : 0);
            t.lines.push_back(line(names[pick(names.size())], start, start + length));
        }
        std::vector<CutEntry> cuts;
        std::int64_t at = 0;
        for (std::size_t i = 0, n = pick(20); i < n; ++i) {
            const std::int64_t end = at + static_cast<std::int64_t>(random() % 300);
            cuts.push_back(cut(at, end));
            at = end;
        }
        if (round % 3 == 0)
            for (std::size_t i = 0, n = pick(6); i < n; ++i) {
                const std::int64_t start = time();
                cuts.push_back(cut(start, start + time() / 2));
            }
        std::shuffle(cuts.begin(), cuts.end(), random);
        std::vector<const CutEntry*> all;
        for (const CutEntry& c : cuts) all.push_back(&c);

        const auto found = cast_in_intervals(t, all);
        ASSERT_EQ(found.size(), cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i)
            ASSERT_EQ(found[i], by_the_rule(t, cuts[i]))
                << "round " << round << ", cut " << cuts[i].start_ms << "-" << cuts[i].end_ms;
    }
}

} // namespace
} // namespace qrn
