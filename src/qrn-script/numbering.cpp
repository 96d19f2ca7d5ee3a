/*
 * Renumbers a script in two passes over the same pieces: check_numbers first collects duplicates
 * and the largest numbers already written, and any error stops the work before anything is
 * written. Writer then copies every piece in order, inserting a tag after the command word or the
 * indent of each piece that lacks a number. Writer tracks the current scene and a block count that
 * must rise on the same lines as the checker's, since the per-block cut and note maxima it
 * receives are keyed by that count. A leading BOM is kept in front of the new text.
 */
#include "qrn-script/numbering.hpp"

#include "qrn-script/numbering_check.hpp"

#include "qrn-base/text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace qrn {
namespace {


using Errors = std::vector<ScriptDiagnostic>;

// Whether numbering may insert a tag into the piece.
bool may_get_tag(const NumberingLine& line)
{
    switch (line.kind) {
    // A paragraph gets a tag only when it opens a block and has no scene number yet; cut and note
    // lines get one only when no bracket follows the word.
    case NumberingKind::Paragraph: return opens_block(line.rest) && !paragraph_tag_number(line.rest);
    case NumberingKind::Cut:
    case NumberingKind::Note: return !line.rest.starts_with('[');
    case NumberingKind::Dialogue: return !line.id;
    case NumberingKind::Other: return false;
    }
    return false;
}

// Room for the new text: the old one and its new tags, each under 16 bytes
// ("[S01-L001] ") while scenes stay below 10,000 and lines below 100,000, so
// that the text is made in one block.
std::size_t new_text_room(const std::vector<ScriptPiece>& pieces, std::size_t text_size)
{
    constexpr std::size_t TAG_ROOM = 16;
    std::size_t tags = 0;
    for (const ScriptPiece& piece : pieces) tags += may_get_tag(piece.line) ? 1 : 0;
    // Counting the pieces that may get a tag gives an upper bound: 100 bytes of text with 3 such
    // pieces reserves 148.
    return text_size + tags * TAG_ROOM;
}

// The writing pass: copies every piece, inserting the tags of new numbers.
class Writer {
public:
    Writer(const IdsRecord& record, CheckedNumbers checked)
        : checked_(std::move(checked)), line_max_(record.max_line), cut_max_(record.max_cut),
          note_max_(record.max_note)
    {
        result_.ids.extra_lines = record.extra_lines;
        // Numbers already in the script count as used even when the record lags behind it, so new
        // numbers go above both.
        scene_max_ = std::max(record.max_scene, checked_.max_scene_written);
        for (const auto& [scene, line] : checked_.max_line_written) {
            auto& slot = line_max_[scene];
            slot = std::max(slot, line);
        }
        // Scene 0 is prepared before any piece, for lines that come before the first opening
        // paragraph.
        prepare(0);
    }

    std::expected<Renumbered, Errors> run(std::string_view mark, const std::vector<ScriptPiece>& pieces,
                                          std::size_t text_size)
    {
        result_.text.reserve(new_text_room(pieces, text_size));
        result_.text += mark;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Running out of a counter stops at once and returns only that error; scene mismatches
            // are gathered and returned together after the last piece.
            if (!write(pieces[i], i + 1)) return std::unexpected(numbering_limit_error(*limit_));
        }
        if (!errors_.empty()) return std::unexpected(std::move(errors_));
        result_.ids.max_scene = scene_max_;
        result_.ids.max_line = std::move(line_max_);
        result_.ids.max_cut = std::move(cut_max_);
        result_.ids.max_note = std::move(note_max_);
        return std::move(result_);
    }

private:
    // False when a counter has run out; `limit_` then names its kind.
    bool write(const ScriptPiece& piece, std::size_t at)
    {
        const NumberingLine& line = piece.line;
        switch (line.kind) {
        case NumberingKind::Paragraph: return paragraph(piece);
        case NumberingKind::Cut: return item(piece, "#cut", "C", cut_max_, "カット番号", result_.cuts);
        case NumberingKind::Note: return item(piece, "#note", "N", note_max_, "ト書き番号", result_.notes);
        case NumberingKind::Dialogue:
            if (line.id) {
                // A line that already has an ID is copied unchanged, once its scene has been
                // checked against the current one.
                check_scene(*line.id, at);
                break;
            }
            return dialogue(piece, at);
        case NumberingKind::Other: break;
        }
        result_.text += piece.text;
        return true;
    }

    bool paragraph(const ScriptPiece& piece)
    {
        const std::string_view rest = piece.line.rest;
        if (!opens_block(rest)) {
            // Stays in the current scene and block.
            result_.text += piece.text;
            return true;
        }
        // Counted exactly where the checker counts, so block_ names the same block in checked_.
        ++block_;
        // A paragraph that already carries a scene number switches to that scene without using the
        // counter, and is copied unchanged.
        if (const auto scene = paragraph_tag_number(rest)) {
            scene_ = *scene;
            prepare(scene_);
            result_.text += piece.text;
            return true;
        }
        const auto scene = next_number(scene_max_);
        if (!scene) return limit("シーン番号");
        scene_ = *scene;
        prepare(scene_);
        // For "#paragraph Night" at indent 0 and scene 3 the piece becomes "#paragraph[S03]
        // Night".
        insert_tag(piece, "#paragraph", fmt::format("[{}]", format_scene_id(scene_)));
        ++result_.scenes;
        return true;
    }

    // A #cut or #note line: a new number when no bracket follows the word
    // (a bracket without a number is left for the user to mend).
    bool item(const ScriptPiece& piece, std::string_view word, std::string_view letter, SceneMaxima& maxima,
              std::string_view kind, std::size_t& count)
    {
        if (piece.line.rest.starts_with('[')) {
            result_.text += piece.text;
            return true;
        }
        // prepare() gave the current scene its entry.
        const auto number = next_number(maxima[scene_]);
        if (!number) return limit(kind);
        insert_tag(piece, word, fmt::format("[{}{:02}]", letter, *number));
        ++count;
        return true;
    }

    bool dialogue(const ScriptPiece& piece, std::size_t at)
    {
        // Only the first such line gets the warning; every later one also goes to scene 0 without
        // one.
        if (scene_ == 0 && !warned_) {
            result_.warnings.push_back({"最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します", at});
            warned_ = true;
        }
        const auto number = next_number(line_max_[scene_]);
        if (!number) return limit("台詞番号");
        result_.text += piece.text.substr(0, piece.indent);
        result_.text += '[';
        result_.text += format_line_id({scene_, *number});
        result_.text += "] ";
        result_.text += piece.text.substr(piece.indent);
        ++result_.lines;
        return true;
    }

    void check_scene(LineId id, std::size_t at)
    {
        // Mismatches are only recorded, so writing goes on and every one of them can be reported.
        if (id.scene == scene_) return;
        errors_.push_back({fmt::format("台詞ID {} のシーン {} が、所属するシーン {} と一致しません", format_line_id(id),
                                       format_scene_id(id.scene), format_scene_id(scene_)),
                           at});
    }

    // The tag goes directly after the command word; the rest of the piece stays as it is.
    void insert_tag(const ScriptPiece& piece, std::string_view word, std::string_view tag)
    {
        const std::size_t after_word = piece.indent + word.size();
        result_.text += piece.text.substr(0, after_word);
        result_.text += tag;
        result_.text += piece.text.substr(after_word);
    }

    void prepare(std::uint32_t scene)
    {
        prepare_scene_counters(checked_.block_cuts, checked_.block_notes, cut_max_, note_max_, scene, block_);
    }

    bool limit(std::string_view kind)
    {
        limit_ = kind;
        return false;
    }

    CheckedNumbers checked_;
    SceneMaxima line_max_;
    SceneMaxima cut_max_;
    SceneMaxima note_max_;
    std::uint32_t scene_max_ = 0;
    std::uint32_t scene_ = 0;
    std::size_t block_ = 0;
    bool warned_ = false;
    std::optional<std::string_view> limit_;
    Errors errors_;
    Renumbered result_;
};

} // namespace

std::expected<Renumbered, std::vector<ScriptDiagnostic>> renumber_script(std::string_view text,
                                                                         const IdsRecord& record)
{
    // The BOM is removed for cutting and checking and written back first by run; the reserved size
    // still counts it.
    const std::string_view mark = text.starts_with(UTF8_BOM) ? UTF8_BOM : std::string_view();
    text.remove_prefix(mark.size());
    const std::vector<ScriptPiece> pieces = cut_script_pieces(text);
    CheckedNumbers checked = check_numbers(pieces);
    if (!checked.errors.empty()) return std::unexpected(std::move(checked.errors));
    return Writer(record, std::move(checked)).run(mark, pieces, text.size() + mark.size());
}

} // namespace qrn
