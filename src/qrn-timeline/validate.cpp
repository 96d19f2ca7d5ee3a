/*
 * A single pass collects every consistency problem in a Timeline as a formatted message and never
 * stops early, so an empty result means no problem was found. run checks duration, then scenes,
 * recording each scene's position and its cut and note IDs. It then gathers cast names and indexes
 * takes by ID, then checks lines against the scenes, cast and takes gathered before them, then
 * events and header values. The lookup sets hold string_views into the Timeline, which must
 * outlive run. split_scene_prefixed_id and take_name_key are also exported for checking ID shapes
 * and comparing file names.
 */
#include "qrn-timeline/validate.hpp"

#include "qrn-base/numbers.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace qrn {

namespace {

// Requires a leading 'S' and a non-empty rest that is all digits; "S" alone fails the size test.
bool is_scene_id(std::string_view id) { return id.size() >= 2 && id.front() == 'S' && is_ascii_digits(id.substr(1)); }

// Exactly 64 characters of 0-9 and a-f; uppercase hex is refused.
bool is_lower_hex_digest(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

// Zero-length spans pass. Example: with duration 5000, start 5000 and end 5000 are accepted.
template <class Record>
bool within_document(const Record& r, std::int64_t duration_ms)
{
    return 0 <= r.start_ms && r.start_ms <= r.end_ms && r.end_ms <= duration_ms;
}

// The digits after the letter of a well-formed prefixed ID.
std::string_view number_part(std::string_view id) { return id.substr(id.find('-') + 2); }

// Cuts at the last dot only: "S01_L001.a.wav" gives "S01_L001.a", and a name without a dot is
// returned whole.
std::string_view stem_of(std::string_view file)
{
    const auto dot = file.rfind('.');
    return dot == std::string_view::npos ? file : file.substr(0, dot);
}

class Validator {
public:
    explicit Validator(const Timeline& t) : t_(t) {}

    // Order matters: scenes and takes must be recorded before lines, because check_line looks them
    // up in scene_positions_ and takes_.
    std::vector<std::string> run()
    {
        if (t_.duration_ms < 0) add("duration_ms が負です: {}", t_.duration_ms);
        for (std::size_t i = 0; i < t_.scenes.size(); ++i) check_scene(i);
        std::unordered_set<std::string_view> cast_names;
        for (const auto& c : t_.cast) {
            if (!cast_names.insert(c.name).second) add("役名が重複しています: {}", c.name);
        }
        for (const auto& take : t_.takes) check_take(take);
        // The greatest scene position seen so far among lines, which lets check_line require lines
        // in non-decreasing scene order.
        std::size_t highest = 0;
        std::unordered_set<std::string_view> line_ids;
        for (const auto& line : t_.lines) check_line(line, cast_names, line_ids, highest);
        for (const auto& event : t_.events) check_event(event);
        check_fixed_values();
        return std::move(messages_);
    }

private:
    const Timeline& t_;
    std::vector<std::string> messages_;
    std::unordered_map<std::string_view, std::size_t> scene_positions_;
    std::unordered_set<std::string_view> cut_ids_;
    std::unordered_set<std::string_view> note_ids_;
    std::unordered_map<std::string_view, const TakeEntry*> takes_;

    template <class... Args>
    void add(fmt::format_string<Args...> format, Args&&... args)
    {
        messages_.push_back(fmt::format(format, std::forward<Args>(args)...));
    }

    void check_scene(std::size_t i)
    {
        const SceneEntry& scene = t_.scenes[i];
        const std::string& id = scene.id;
        if (!is_scene_id(id)) add("シーン ID の書式が違います: {}", id);
        // A duplicate is reported, and the map then points at the later scene.
        if (scene_positions_.contains(id)) add("シーン ID が重複しています: {}", id);
        scene_positions_[id] = i;
        // Example: the third scene (i = 2) must carry index 3.
        if (scene.index != i + 1) add("{}: index は {} のはずです({})", id, i + 1, scene.index);
        if (!within_document(scene, t_.duration_ms)) add("{}: 時刻が範囲外です", id);
        if (scene.style && *scene.style != "bubble" && *scene.style != "subtitle")
            add("{}: style は bubble か subtitle のはずです({})", id, *scene.style);
        // Cut and note checks read front() and back(), so a scene without cuts stops here.
        if (scene.cuts.empty()) {
            add("{}: カットがありません", id);
            return;
        }
        check_cuts(i);
        check_notes(scene);
    }

    void check_cuts(std::size_t i)
    {
        const SceneEntry& scene = t_.scenes[i];
        const auto& cuts = scene.cuts;
        const auto first_scene = split_scene_prefixed_id(cuts.front().id, 'C');
        // number_part runs only when the split succeeded, so the dash is known to exist. The cut
        // number is compared as a value, not as text.
        if (first_scene != std::string_view(scene.id) || parse_u32_digits(number_part(cuts.front().id)) != 1u)
            add("{}: 最初のカットは {} のはずです({})", scene.id, scene.id + "-C01", cuts.front().id);
        for (const auto& cut : cuts) {
            if (split_scene_prefixed_id(cut.id, 'C') != std::string_view(scene.id))
                add("{}: カット ID が違います: {}", scene.id, cut.id);
            if (!cut_ids_.insert(cut.id).second) add("カット ID が重複しています: {}", cut.id);
            if (!within_document(cut, t_.duration_ms)) add("{}: 時刻が範囲外です", cut.id);
        }
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            // Adjacent cuts must touch exactly; any gap or overlap is one message per pair.
            if (cuts[k].end_ms != cuts[k + 1].start_ms)
                add("{} と {} の間に隙間か重なりがあります", cuts[k].id, cuts[k + 1].id);
        }
        // Cuts of the first scene start at 0 whatever its start_ms. Example: a first scene
        // starting at 1200 still needs its first cut at 0.
        const std::int64_t expected_start = i == 0 ? 0 : scene.start_ms;
        if (cuts.front().start_ms != expected_start)
            add("{}: 映像区間の始め {} が {} と違います", scene.id, cuts.front().start_ms, expected_start);
        // The last cut ends where the next scene starts, or at duration_ms for the last scene, so
        // the cuts of all scenes cover 0 to duration with no gap.
        const std::int64_t expected_end = i + 1 < t_.scenes.size() ? t_.scenes[i + 1].start_ms : t_.duration_ms;
        if (cuts.back().end_ms != expected_end)
            add("{}: 映像区間の終わり {} が {} と違います", scene.id, cuts.back().end_ms, expected_end);
    }

    void check_notes(const SceneEntry& scene)
    {
        // Notes are bounded by the cut span, which can be wider than the scene's own start and
        // end.
        const std::int64_t span_start = scene.cuts.front().start_ms;
        const std::int64_t span_end = scene.cuts.back().end_ms;
        const auto& notes = scene.notes;
        for (std::size_t j = 0; j < notes.size(); ++j) {
            const NoteEntry& note = notes[j];
            if (split_scene_prefixed_id(note.id, 'N') != std::string_view(scene.id))
                add("{}: ト書き ID が違います: {}", scene.id, note.id);
            if (!note_ids_.insert(note.id).second) add("ト書き ID が重複しています: {}", note.id);
            if (note.start_ms < span_start || note.end_ms < note.start_ms || note.end_ms > span_end)
                add("{}: シーンの映像区間の外です", note.id);
            if (j + 1 < notes.size()) {
                const NoteEntry& next = notes[j + 1];
                // The next note may begin exactly at this note's end but not earlier.
                if (next.start_ms < note.start_ms || next.start_ms < note.end_ms)
                    add("{} と {} の時刻の順が違います", note.id, next.id);
            }
        }
    }

    // Sorts pointers so the take's own order is untouched. Empty optionals compare equal, so two
    // null tracks count as repeated.
    static bool has_repeated_track(const std::vector<std::optional<std::string>>& tracks)
    {
        std::vector<const std::optional<std::string>*> sorted;
        sorted.reserve(tracks.size());
        for (const auto& track : tracks) sorted.push_back(&track);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return *a < *b; });
        return std::adjacent_find(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return *a == *b; }) !=
               sorted.end();
    }

    void check_take(const TakeEntry& take)
    {
        const std::string& id = take.id;
        if (takes_.contains(id)) add("テイク ID が重複しています: {}", id);
        takes_[id] = &take;
        if (take.tracks.empty() || has_repeated_track(take.tracks)) add("{}: tracks が空か重複しています", id);
        if (take.trims) {
            for (std::size_t k = 0; k < take.trims->size(); ++k) {
                const Trim& trim = (*take.trims)[k];
                if (trim.head_ms < 0 || trim.tail_ms < 0) add("{}: trims[{}] の長さが負です", id, k);
            }
        }
        // Absent and present takes obey different rules on reason, files and trims.
        if (take.missing) check_missing_take(take);
        else check_present_take(take);
    }

    void check_missing_take(const TakeEntry& take)
    {
        const std::string& id = take.id;
        if (take.trims) add("{}: 不足のテイクに trims があります", id);
        if (!take.reason) {
            add("{}: 不足のテイクに reason がありません", id);
            return;
        }
        // no_file needs no files, duplicate needs at least two files, and every other reason at
        // least one.
        switch (*take.reason) {
        case Reason::no_file:
            if (!take.files.empty()) add("{}: no_file なのに files があります", id);
            break;
        case Reason::duplicate:
            if (take.files.size() < 2) add("{}: duplicate なのに files が 2 件未満です", id);
            break;
        default:
            if (take.files.empty()) add("{}: files がありません", id);
        }
    }

    void check_present_take(const TakeEntry& take)
    {
        const std::string& id = take.id;
        if (take.reason) add("{}: 正常なテイクに reason があります", id);
        // Counts are compared before indexing, so the loop below never reads past trims or tracks.
        if (!take.trims || take.tracks.size() != take.files.size() || take.trims->size() != take.files.size()) {
            add("{}: files・tracks・trims の件数が合いません", id);
            return;
        }
        for (std::size_t k = 0; k < take.files.size(); ++k) {
            const auto& track = take.tracks[k];
            if ((*take.trims)[k].track != track) add("{}: trims[{}].track が tracks[{}] と違います", id, k, k);
            // Example: id "S01_L001" with track "a" expects "S01_L001.a"; a file "s01_l1.A.wav"
            // has key "s1_l1.a", the same as the key of the expected name, so it passes.
            const std::string expected = track ? id + "." + *track : id;
            if (take_name_key(stem_of(take.files[k])) != take_name_key(expected))
                add("{}: files[{}] が {} のファイルではありません", id, k, expected);
        }
    }

    static bool track_belongs(const std::optional<std::string>& track, const TakeEntry& take)
    {
        // A line without a track fits only a take that has no named tracks; a named track must
        // appear in tracks.
        if (!track) return std::none_of(take.tracks.begin(), take.tracks.end(), [](const auto& t) { return t.has_value(); });
        return std::any_of(take.tracks.begin(), take.tracks.end(), [&](const auto& t) { return t == track; });
    }

    void check_line(const LineEntry& line, const std::unordered_set<std::string_view>& cast_names,
                    std::unordered_set<std::string_view>& line_ids, std::size_t& highest)
    {
        const std::string& id = line.id;
        if (!line_ids.insert(id).second) add("台詞 ID が重複しています: {}", id);
        if (split_scene_prefixed_id(id, 'L') != std::string_view(line.scene)) add("{}: 台詞 ID の書式かシーンが違います", id);
        const auto scene = scene_positions_.find(line.scene);
        if (scene == scene_positions_.end()) {
            add("{}: シーン {} がありません", id, line.scene);
        } else {
            const std::size_t p = scene->second;
            // Example: lines in scenes at positions 0, 2, then 1; the third line is reported
            // because 1 < 2.
            if (p < highest) add("{}: 台詞の並びとシーンの並びが矛盾します", id);
            highest = std::max(highest, p);
            if (t_.scenes[p].silent) add("{}: 無言のシーン {} に台詞があります", id, line.scene);
        }
        if (!cast_names.contains(line.cast)) add("{}: 役 {} がありません", id, line.cast);
        const auto take = takes_.find(line.take);
        if (take == takes_.end()) add("{}: テイク {} がありません", id, line.take);
        else if (!track_belongs(line.track, *take->second)) add("{}: track がテイク {} に属しません", id, line.take);
        if (!within_document(line, t_.duration_ms)) add("{}: 時刻が範囲外です", id);
        // A missing line needs a reason and all six measurement fields null.
        if (line.missing) {
            const bool all_null = !line.measured_lufs && !line.requested_gain_db && !line.norm_gain_db &&
                                  !line.norm_clamped && !line.src_start_ms && !line.src_end_ms;
            if (!line.reason || !all_null) add("{}: 不足の台詞の null の規則に合いません", id);
        } else if (!present_line_values_ok(line)) {
            add("{}: 正常な台詞の値が欠けているか不正です", id);
        }
    }

    static bool present_line_values_ok(const LineEntry& line)
    {
        const auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
        // A present line needs no reason, norm_clamped set, three finite gain values, and src
        // times with 0 ≤ start ≤ end.
        return !line.reason && line.norm_clamped && finite(line.measured_lufs) && finite(line.requested_gain_db) &&
               finite(line.norm_gain_db) && line.src_start_ms && line.src_end_ms && 0 <= *line.src_start_ms &&
               *line.src_start_ms <= *line.src_end_ms;
    }

    void check_event(const EventEntry& event)
    {
        const std::int64_t start = event.start_ms();
        // Event starts must fall within 0 to duration_ms inclusive; only SE events have a gain to
        // check.
        if (start < 0 || start > t_.duration_ms) add("イベントの時刻が範囲外です: {}", start);
        if (const auto* se = std::get_if<EventEntry::Se>(&event.event); se && !std::isfinite(se->gain_db))
            add("SE の gain_db が有限ではありません");
    }

    void check_fixed_values()
    {
        if (!std::isfinite(t_.normalize.target_lufs)) add("normalize.target_lufs が有限ではありません");
        if (t_.sample_rate != timeline_sample_rate) add("sample_rate は 48000 のはずです({})", t_.sample_rate);
        if (!is_lower_hex_digest(t_.script_sha256)) add("{} は 64 文字の小文字の16進のはずです", "script_sha256");
        if (!is_lower_hex_digest(t_.audio_sha256)) add("{} は 64 文字の小文字の16進のはずです", "audio_sha256");
        if (t_.schema_version != timeline_schema_version) add("schema_version が {} です", t_.schema_version);
    }
};

} // namespace

// Returns the "S<digits>" part before the first dash when the rest is `letter` followed by digits.
// Example: ("S02-L015", 'L') gives "S02", while ("S02-C3", 'L') gives nullopt.
std::optional<std::string_view> split_scene_prefixed_id(std::string_view id, char letter)
{
    const auto dash = id.find('-');
    if (dash == std::string_view::npos || id.empty() || id.front() != 'S') return std::nullopt;
    const std::string_view scene = id.substr(0, dash);
    if (!is_ascii_digits(scene.substr(1))) return std::nullopt;
    const std::string_view rest = id.substr(dash + 1);
    if (rest.empty() || rest.front() != letter || !is_ascii_digits(rest.substr(1))) return std::nullopt;
    return scene;
}

// Lowercases letters and drops leading zeros in each run of digits, so names differing only in
// case or zero padding give the same key.
std::string take_name_key(std::string_view text)
{
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (is_ascii_digit(text[i])) {
            std::size_t end = i;
            while (end < text.size() && is_ascii_digit(text[end])) ++end;
            std::size_t first = i;
            while (first + 1 < end && text[first] == '0') ++first;
            key.append(text.substr(first, end - first));
            i = end;
            continue;
        }
        const char c = text[i++];
        key += ascii_lower(c);
    }
    return key;
}

// Each call uses a fresh Validator, so no state carries over between timelines.
std::vector<std::string> validate_timeline(const Timeline& timeline) { return Validator(timeline).run(); }

} // namespace qrn
