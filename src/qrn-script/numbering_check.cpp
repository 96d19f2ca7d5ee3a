/*
 * Checks the numbers a script already carries, in one pass over the pieces numbered from 1. It
 * reports repeated scene numbers and dialogue IDs, cut and note numbers repeated within a block,
 * and the reserved C01. It also gathers the largest scene, per-scene line and per-block cut and
 * note numbers for the writer. Blocks are counted on each line that opens one, so pieces before
 * the first belong to block 0.
 */
#include "qrn-script/numbering_check.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace qrn {
namespace {

struct BlockNumber {
    std::size_t block;
    std::uint32_t number;
    friend bool operator==(const BlockNumber&, const BlockNumber&) = default;
};

struct BlockNumberHash {
    std::size_t operator()(const BlockNumber& key) const noexcept
    {
        return std::hash<std::size_t>{}(key.block * 0x9E3779B97F4A7C15ull ^ key.number);
    }
};

// Numbers already seen, each with the line where it was seen last.
template <class Key, class Hash = std::hash<Key>>
class SeenTable {
public:
    // The line where `key` was seen before, if it was; remembers this line.
    std::optional<std::size_t> see(const Key& key, std::size_t line)
    {
        const auto [it, inserted] = lines_.try_emplace(key, line);
        if (inserted) return std::nullopt;
        return std::exchange(it->second, line);
    }

private:
    std::unordered_map<Key, std::size_t, Hash> lines_;
};

class Checker {
public:
    CheckedNumbers run(const std::vector<ScriptPiece>& pieces)
    {
        for (std::size_t i = 0; i < pieces.size(); ++i) check(pieces[i].line, i + 1);
        return std::move(result_);
    }

private:
    void check(const NumberingLine& line, std::size_t at)
    {
        switch (line.kind) {
        case NumberingKind::Paragraph: return paragraph(line.rest, at);
        case NumberingKind::Cut: return cut(line.rest, at);
        case NumberingKind::Note: return note(line.rest, at);
        case NumberingKind::Dialogue:
            if (line.id) dialogue(*line.id, at);
            return;
        case NumberingKind::Other: return;
        }
    }

    void paragraph(std::string_view rest, std::size_t at)
    {
        if (!opens_block(rest)) return;
        // Raised before the tag is read, so an opening paragraph without a number still starts a
        // new block.
        ++block_;
        const auto scene = paragraph_tag_number(rest);
        if (!scene) return;
        // A duplicate still raises the maximum, so the writer's new scenes go above it.
        result_.max_scene_written = std::max(result_.max_scene_written, *scene);
        if (const auto before = scenes_.see(*scene, at))
            error(at, fmt::format("シーン番号 {} が重複しています（{} 行目と同じ）", format_scene_id(*scene), *before));
    }

    void cut(std::string_view rest, std::size_t at)
    {
        const auto number = bracket_number_before_close(rest, "C");
        if (!number) return;
        // C01 is refused and not entered in the seen table, but it still raises the block's
        // maximum.
        if (*number == 1) {
            error(at, "#cut[C01] は使えません(C01 はシーンの頭の予約です)");
        } else if (const auto before = cuts_.see({block_, *number}, at)) {
            error(at, fmt::format("カット番号 C{:02} が重複しています（{} 行目と同じ）", *number, *before));
        }
        raise(result_.block_cuts, *number, 1);
    }

    void note(std::string_view rest, std::size_t at)
    {
        const auto number = bracket_number_before_close(rest, "N");
        if (!number) return;
        if (const auto before = notes_.see({block_, *number}, at))
            error(at, fmt::format("ト書き番号 N{:02} が重複しています（{} 行目と同じ）", *number, *before));
        raise(result_.block_notes, *number, 0);
    }

    void dialogue(LineId id, std::size_t at)
    {
        if (const auto before = line_ids_.see(id, at))
            error(at, fmt::format("台詞ID {} が重複しています（{} 行目と同じ）", format_line_id(id), *before));
        auto& written = result_.max_line_written[id.scene];
        written = std::max(written, id.line);
    }

    void raise(BlockMaxima& maxima, std::uint32_t number, std::uint32_t floor)
    {
        // A block's first entry starts at the floor: cuts start at 1, so a block whose only cut is
        // C00 still records 1, and notes start at 0.
        auto& slot = maxima.try_emplace(block_, floor).first->second;
        slot = std::max(slot, number);
    }

    void error(std::size_t at, std::string message) { result_.errors.push_back({std::move(message), at}); }

    std::size_t block_ = 0;
    SeenTable<std::uint32_t> scenes_;
    SeenTable<BlockNumber, BlockNumberHash> cuts_;
    SeenTable<BlockNumber, BlockNumberHash> notes_;
    SeenTable<LineId> line_ids_;
    CheckedNumbers result_;
};

} // namespace

CheckedNumbers check_numbers(const std::vector<ScriptPiece>& pieces) { return Checker{}.run(pieces); }

} // namespace qrn
