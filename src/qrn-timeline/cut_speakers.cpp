#include "qrn-timeline/cut_speakers.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qrn {
namespace {

bool overlaps(const LineEntry& line, const CutEntry& cut)
{
    return line.start_ms < cut.end_ms && cut.start_ms < line.end_ms;
}

// The lines' cast names as small numbers, and the entry each stands for.
struct Casts {
    explicit Casts(const Timeline& timeline)
    {
        std::unordered_map<std::string_view, const CastEntry*> entries;
        for (const CastEntry& entry : timeline.cast) entries.try_emplace(entry.name, &entry); // the first one counts
        std::unordered_map<std::string_view, std::uint32_t> numbers;
        of_line.reserve(timeline.lines.size());
        for (const LineEntry& line : timeline.lines) {
            const auto [it, added] = numbers.try_emplace(line.cast, static_cast<std::uint32_t>(entry.size()));
            if (added) {
                const auto found = entries.find(line.cast);
                entry.push_back(found == entries.end() ? nullptr : found->second);
            }
            of_line.push_back(it->second);
        }
    }

    std::vector<std::uint32_t> of_line;    // line position to cast number
    std::vector<const CastEntry*> entry;   // cast number to its entry, null when none
};

// The walk over every line, for one cut.
std::vector<const CastEntry*> walk(const Timeline& timeline, const Casts& casts, const CutEntry& cut)
{
    std::vector<const CastEntry*> found;
    std::vector<bool> seen(casts.entry.size());
    for (std::size_t i = 0; i < timeline.lines.size(); ++i) {
        const std::uint32_t cast = casts.of_line[i];
        if (!overlaps(timeline.lines[i], cut) || seen[cast]) continue;
        seen[cast] = true;
        if (casts.entry[cast] != nullptr) found.push_back(casts.entry[cast]);
    }
    return found;
}

// The lines that overlap the cut being looked at, grouped by cast: for each
// cast its lines in line order, and the casts ordered by their first line.
class ActiveLines {
public:
    explicit ActiveLines(std::size_t casts) : by_cast_(casts) {}

    void add(std::uint32_t line, std::uint32_t cast)
    {
        std::set<std::uint32_t>& lines = by_cast_[cast];
        if (lines.empty() || line < *lines.begin()) {
            if (!lines.empty()) first_.erase({*lines.begin(), cast});
            first_.insert({line, cast});
        }
        lines.insert(line);
    }

    void remove(std::uint32_t line, std::uint32_t cast)
    {
        std::set<std::uint32_t>& lines = by_cast_[cast];
        const bool was_first = line == *lines.begin();
        lines.erase(line);
        if (!was_first) return;
        first_.erase({line, cast});
        if (!lines.empty()) first_.insert({*lines.begin(), cast});
    }

    // (first line, cast) in line order.
    const std::set<std::pair<std::uint32_t, std::uint32_t>>& first_lines() const { return first_; }

private:
    std::vector<std::set<std::uint32_t>> by_cast_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> first_;
};

// Positions 0 .. n-1 in the order of `key`.
template <class Key>
std::vector<std::uint32_t> order_by(std::size_t n, Key key)
{
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

} // namespace

std::vector<const CastEntry*> cast_in_interval(const Timeline& timeline, const CutEntry& cut)
{
    return walk(timeline, Casts(timeline), cut);
}

std::vector<std::vector<const CastEntry*>> cast_in_intervals(const Timeline& timeline,
                                                             std::span<const CutEntry* const> cuts)
{
    const std::vector<LineEntry>& lines = timeline.lines;
    const Casts casts(timeline);
    std::vector<std::vector<const CastEntry*>> found(cuts.size());

    // Cuts by start (then end), lines once by start and once by end. A line
    // joins when it starts before the cut ends and leaves for good once it
    // ends at or before a cut's start, since no later cut starts earlier.
    const auto by_time = order_by(cuts.size(), [&](std::uint32_t i) {
        return std::pair(cuts[i]->start_ms, cuts[i]->end_ms);
    });
    const auto by_start = order_by(lines.size(), [&](std::uint32_t i) { return lines[i].start_ms; });
    const auto by_end = order_by(lines.size(), [&](std::uint32_t i) { return lines[i].end_ms; });
    enum class State : std::uint8_t { waiting, active, gone };
    std::vector<State> state(lines.size(), State::waiting);
    ActiveLines active(casts.entry.size());

    std::size_t next_start = 0;
    std::size_t next_end = 0;
    std::int64_t reached = std::numeric_limits<std::int64_t>::min();
    for (const std::uint32_t q : by_time) {
        const CutEntry& cut = *cuts[q];
        // A cut inside an earlier one would see lines that started after its end.
        if (cut.end_ms < reached) {
            found[q] = walk(timeline, casts, cut);
            continue;
        }
        reached = cut.end_ms;
        for (; next_start < lines.size() && lines[by_start[next_start]].start_ms < cut.end_ms; ++next_start) {
            const std::uint32_t line = by_start[next_start];
            if (state[line] != State::waiting) continue;
            state[line] = State::active;
            active.add(line, casts.of_line[line]);
        }
        for (; next_end < lines.size() && lines[by_end[next_end]].end_ms <= cut.start_ms; ++next_end) {
            const std::uint32_t line = by_end[next_end];
            if (state[line] == State::active) active.remove(line, casts.of_line[line]);
            state[line] = State::gone;
        }
        for (const auto& [first, cast] : active.first_lines())
            if (casts.entry[cast] != nullptr) found[q].push_back(casts.entry[cast]);
    }
    return found;
}

} // namespace qrn
