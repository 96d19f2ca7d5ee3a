/*
 * Checks a whole parsed script before a build by walking every item of all sections, in order,
 * through one Checker whose visit overloads are chosen by std::visit. The walk keeps running
 * state: the current scene, whether a #paragraph has opened a scene, the visual kind of the
 * current cut, and maps of the scene, cut, note and line numbers met so far with the line where
 * each was last seen. Scene-level checks run when the next #paragraph closes a scene and once more
 * after the last item. #se anchors are stored and tested only after the walk, because they may
 * point forward, whereas at= on a dialogue must point back. run moves its result out, so a Checker
 * serves a single run.
 */
#include "qrn-script/prebuild_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qrn {

namespace {

using NameList = std::vector<std::string_view>;

// The parameter names each engine takes; nullptr for an unknown engine.
const NameList* engine_param_names(std::string_view engine)
{
    // Parameter names are matched exactly, case included.
    static const NameList voicevox{"speedScale",        "pitchScale",        "intonationScale", "volumeScale",
                                   "prePhonemeLength", "postPhonemeLength", "pauseLength",     "pauseLengthScale"};
    // aivis takes every voicevox name plus one more.
    static const NameList aivis = [] {
        NameList names = voicevox;
        names.push_back("tempoDynamicsScale");
        return names;
    }();
    static const NameList xtts{"temperature", "length_penalty", "repetition_penalty",    "top_k",
                               "top_p",       "speed",          "enable_text_splitting", "stream_chunk_size"};
    if (engine == "voicevox") return &voicevox;
    if (engine == "aivis") return &aivis;
    if (engine == "xtts") return &xtts;
    return nullptr;
}

std::uint64_t scene_key(std::uint32_t scene, std::uint32_t number)
{
    // The scene goes in the high 32 bits and the number in the low ones: scene 2, cut 3 gives
    // 0x0000000200000003, so the same cut number in different scenes never collides.
    return (static_cast<std::uint64_t>(scene) << 32) | number;
}

struct DeferredAnchor {
    LineRef ref;
    // The scene is captured at the #se because current_scene_ moves on before the anchors are
    // tested.
    std::optional<std::uint32_t> scene; // the current scene at the #se
    std::size_t line;
};

class Checker {
public:
    ScriptCheck run(const std::vector<SceneSection>& sections)
    {
        // Sections are one sequence: scene state carries across section boundaries.
        for (const SceneSection& section : sections)
            for (const ScriptItem& item : section.items) std::visit([this](const auto& i) { visit(i); }, item);
        // The last scene has no following #paragraph to close it.
        close_scene();
        check_anchors();
        return std::move(result_);
    }

private:
    void error(std::size_t line, std::string message) { result_.errors.push_back({std::move(message), line}); }
    void warn(std::size_t line, std::string message) { result_.warnings.push_back({std::move(message), line}); }

    bool scene_known(std::uint32_t scene) const
    {
        // A scene counts as known when a #paragraph numbered it or any dialogue ID names it.
        return scenes_seen_.contains(scene) || scenes_with_lines_.contains(scene);
    }

    void close_scene()
    {
        // A scene with no dialogue needs a positive pause total: a #paragraph followed only by
        // "#pause 0" is reported at that #paragraph's line.
        if (silent_.armed && silent_.dialogues == 0 && !(silent_.pause_ms > 0.0))
            error(silent_.line, "台詞も #pause もないシーンです（無言のシーンには #pause が必要です）");
        silent_.armed = false;
    }

    void visit(const item::Pause& pause)
    {
        // Pauses before the first #paragraph are not counted; the implicit scene is never checked
        // for silence.
        if (scene_open_) silent_.pause_ms += pause.ms;
    }

    void visit(const item::Paragraph& paragraph)
    {
        close_scene();
        // Set even when absent, so cuts and notes of an unnumbered scene are not keyed into any
        // scene.
        current_scene_ = paragraph.scene;
        if (paragraph.scene) {
            const auto [it, fresh] = scenes_seen_.try_emplace(*paragraph.scene, paragraph.line);
            if (!fresh) {
                error(paragraph.line,
                      fmt::format("シーン番号 S{:02} が重複しています（{} 行目と同じ）", *paragraph.scene, it->second));
                // Keeping the latest line makes a third repeat quote the second, not the first.
                it->second = paragraph.line;
            }
        } else {
            error(paragraph.line, "シーン番号がありません。先に `quorvane number` を実行してください");
        }
        silent_ = {true, paragraph.line, 0, 0.0};
        scene_open_ = true;
        // A new scene starts a new cut for the image/video check.
        cut_kind_.reset();
    }

    void visit(const item::Visual& visual)
    {
        // Visuals with no kind, or before anything has started a scene, are not checked.
        if (!visual.kind || !(scene_open_ || implicit_started_)) return;
        if (!cut_kind_) cut_kind_ = visual.kind;
        else if (*cut_kind_ != *visual.kind) error(visual.line, "同じカットの #visual に image と video が混在しています");
    }

    // Cuts and notes: numbered once per scene.
    void visit_numbered(std::optional<std::uint32_t> number, std::size_t line, std::string_view label,
                        std::unordered_map<std::uint64_t, std::size_t>& seen)
    {
        if (!number) {
            error(line, fmt::format("{}の番号がありません。先に `quorvane number` を実行してください", label));
        } else if (current_scene_) {
            const auto [it, fresh] = seen.try_emplace(scene_key(*current_scene_, *number), line);
            if (!fresh) {
                error(line, fmt::format("{}の番号が重複しています({} 行目と同じ)", label, it->second));
                it->second = line;
            }
        }
        // A cut or note before the first #paragraph starts the implicit S00, after which visuals
        // are checked.
        if (!scene_open_) implicit_started_ = true;
    }

    void visit(const item::Cut& cut)
    {
        visit_numbered(cut.cut, cut.line, "カット", cuts_seen_);
        cut_kind_.reset();
    }

    void visit(const item::Note& note) { visit_numbered(note.note, note.line, "ト書き", notes_seen_); }

    void visit(const item::Se& se)
    {
        if (se.anchor) anchors_.push_back({se.anchor->ref, current_scene_, se.line});
    }

    void visit(const item::Dialogue& line)
    {
        // insert().second is false for a spec already tested, so each distinct spec is checked
        // once.
        if (line.synth && specs_tested_.insert(*line.synth).second) check_spec(*line.synth, line.line);
        if (line.overlap() && line.at()) error(line.line, "overlap と at は同時に指定できません");
        if (line.at()) check_at(line);
        check_id(line);
        if (scene_open_) {
            ++silent_.dialogues;
        } else {
            implicit_started_ = true;
            if (!implicit_warned_) warn(line.line, "最初の #paragraph より前の台詞は、暗黙のシーン S00 に属します");
            implicit_warned_ = true;
        }
    }

    void visit(const item::BgmStart&) {}
    void visit(const item::BgmStop&) {}
    void visit(const item::Simultaneous&) {}

    void check_spec(const SynthSpec& spec, std::size_t line)
    {
        const NameList* names = engine_param_names(spec.engine);
        if (!names) {
            error(line, fmt::format("未知の音声合成エンジン名です: {}（voicevox / aivis / xtts のいずれか）", spec.engine));
            return;
        }
        for (const auto& [name, value] : spec.params) // in ascending key order
            if (std::find(names->begin(), names->end(), name) == names->end())
                warn(line, fmt::format("{} のパラメータに未知の項目 {} があります（無視されるか、意図しない指定の可能性があります）",
                                       spec.engine, name));
    }

    void check_at(const item::Dialogue& line)
    {
        std::optional<std::uint32_t> scene = line.at()->scene;
        if (!scene && line.id) scene = line.id->scene;
        if (!scene) scene = current_scene_;
        if (!scene) return;
        const LineId target{*scene, line.at()->line};
        // check_id runs after this, so an at= that names its own line is not found and is
        // reported.
        if (lines_seen_.contains(target)) return;
        if (scene_known(*scene))
            error(line.line, fmt::format("at= は前にある台詞だけを参照できます（{} は前にありません）", format_line_id(target)));
        else
            error(line.line, fmt::format("at= が参照するシーン {} は、この台詞より前にありません（{}）",
                                         format_scene_id(*scene), format_line_id(target)));
    }

    void check_id(const item::Dialogue& line)
    {
        if (!line.id) {
            error(line.line, "台詞IDがありません。先に `quorvane number` を実行してください");
            return;
        }
        const auto [it, fresh] = lines_seen_.try_emplace(*line.id, line.line);
        if (!fresh) {
            error(line.line, fmt::format("台詞ID {} が重複しています（{} 行目と同じ）", format_line_id(*line.id), it->second));
            it->second = line.line;
        }
        // The scene is recorded even when the ID disagrees with the current scene.
        scenes_with_lines_.insert(line.id->scene);
        // Before the first #paragraph the current scene is 0, so any ID there with another scene
        // is an error.
        if (current_scene_ && *current_scene_ != line.id->scene)
            error(line.line, fmt::format("台詞ID {} のシーン {} が、所属するシーン {} と一致しません", format_line_id(*line.id),
                                         format_scene_id(line.id->scene), format_scene_id(*current_scene_)));
    }

    // #se may point forward: its anchors are tested once every line is known.
    void check_anchors()
    {
        for (const DeferredAnchor& anchor : anchors_) {
            // The same order without the line's ID: the reference's scene, then the scene current
            // at the #se.
            const auto scene = anchor.ref.scene ? anchor.ref.scene : anchor.scene;
            if (!scene) continue;
            const LineId target{*scene, anchor.ref.line};
            if (lines_seen_.contains(target)) continue;
            if (scene_known(*scene))
                error(anchor.line, fmt::format("#se の基準の台詞 {} が台本にありません", format_line_id(target)));
            else
                error(anchor.line, fmt::format("#se の基準のシーン {} が台本にありません（{}）", format_scene_id(*scene),
                                               format_line_id(target)));
        }
    }

    struct SilentScene {
        bool armed = false;
        std::size_t line = 0;
        std::size_t dialogues = 0;
        double pause_ms = 0.0;
    };

    ScriptCheck result_;
    std::optional<std::uint32_t> current_scene_ = 0; // S00 until the first #paragraph
    bool scene_open_ = false;
    bool implicit_started_ = false;
    bool implicit_warned_ = false;
    std::optional<VisualKind> cut_kind_;
    SilentScene silent_;
    std::unordered_map<std::uint32_t, std::size_t> scenes_seen_;
    std::unordered_set<std::uint32_t> scenes_with_lines_;
    std::unordered_map<std::uint64_t, std::size_t> cuts_seen_;
    std::unordered_map<std::uint64_t, std::size_t> notes_seen_;
    std::unordered_map<LineId, std::size_t> lines_seen_;
    // Compared on all six fields: specs that differ anywhere are tested apart.
    std::set<SynthSpec> specs_tested_;
    std::vector<DeferredAnchor> anchors_;
};

} // namespace

ScriptCheck check_script_for_build(const std::vector<SceneSection>& sections)
{
    return Checker().run(sections);
}

} // namespace qrn
