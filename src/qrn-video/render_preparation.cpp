/*
 * Builds the RenderPlan for a script folder: the tool paths are resolved first, then three tasks
 * run through run_in_order. One reads the timeline and font and plans the items, cuts and
 * materials; the other two ask ffmpeg and ffprobe for their versions. Warnings of the timeline and
 * font go straight to the log. Those of the later planning are held in a LogLines and a separate
 * list, and are replayed only once both tools have passed their checks. The error returned is the
 * first of these that failed: reading, then the tools, then the rest of the planning.
 */
#include "qrn-video/render_preparation.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "qrn-base/log_lines.hpp"
#include "qrn-base/ordered_work.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text_case.hpp"
#include "qrn-config/config_validate.hpp"
#include "qrn-render/bubbles_reader.hpp"
#include "qrn-render/materials.hpp"
#include "qrn-timeline/fresh_timeline.hpp"
#include "qrn-video/material_probe.hpp"
#include "qrn-video/tool_runner.hpp"
#include "qrn-video/version_check.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

constexpr const char* BUBBLES_FILE_NAME = "bubbles.json";
constexpr const char* TRACKS_DIR = "tracks";

// A relative setting is joined to the script folder, an absolute one is kept as it is; for example
// "fonts/a.otf" with folder /s gives /s/fonts/a.otf.
fs::path from_script_folder(const fs::path& folder, const std::string& setting)
{
    const fs::path path = path_from_utf8(setting);
    return platform::is_absolute_path(path) ? path : folder / path;
}

Result<FontFace> load_font(const RenderConfig& render, const fs::path& folder, Reporter& log)
{
    const fs::path path = from_script_folder(folder, render.font_path);
    auto font = load_font_file(path, render.font_index);
    // The loader's error is prefixed with the resolved path, so the message shows which file was
    // tried.
    if (!font) return fail(ErrorKind::Invalid, fmt::format("{}: {}", path_to_utf8(path), font.error().to_string()));
    log.info(fmt::format("フォント: {}(縦書きの機能: {})", path_to_utf8(path), vertical_feature_name(font->vertical_feature)));
    return font;
}

// What each tool answered to -version.
struct ToolAnswers {
    // Each answer stays empty until its task has run; check_tools dereferences both, so both must
    // be set before it is called.
    std::optional<Result<std::string>> ffmpeg;
    std::optional<Result<std::string>> ffprobe;
};

// Both tools are new enough; a version line that cannot be read is only a
// warning, logged once both have passed. The answers are judged in order,
// ffmpeg's first, as if one had been asked after the other.
Result<void> check_tools(ToolAnswers& answers, Reporter& log, std::vector<std::string>& warnings)
{
    // Unreadable-version messages are collected here so that nothing is logged when either tool
    // fails or is too old.
    std::vector<std::string> held;
    const auto check = [&](Result<std::string>& line, VersionVerdict (*verdict_of)(std::string_view)) -> Result<void> {
        // A tool that could not be run or answered fails with its own error, before any version is
        // judged.
        if (!line) return fail(std::move(line.error()));
        VersionVerdict verdict = verdict_of(*line);
        if (verdict.kind == VersionVerdict::Kind::TooOld) return fail(ErrorKind::Invalid, std::move(verdict.message));
        if (verdict.kind == VersionVerdict::Kind::Unreadable) held.push_back(std::move(verdict.message));
        return {};
    };
    // ffmpeg's failure returns before ffprobe's answer is looked at, so only one tool error is
    // ever reported.
    if (auto checked = check(*answers.ffmpeg, check_ffmpeg_version); !checked) return checked;
    if (auto checked = check(*answers.ffprobe, check_ffprobe_version); !checked) return checked;
    for (std::string& warning : held) {
        log.warn(warning);
        warnings.push_back(std::move(warning));
    }
    return {};
}

// The items, their glyphs and their layout, with the warnings of all four.
struct ShownItems {
    std::vector<DisplayItem> items;
    SceneLayout layout;
};

Result<ShownItems> lay_out_items(const Timeline& timeline, const Placements& manual, const RenderConfig& render,
                                 const FontFace& font, Reporter& log, std::vector<std::string>& warnings)
{
    std::vector<std::string> found;
    auto items = build_display_items(timeline, manual, found);
    // The subtitle padding check runs only for a non-subtitle style that still shows subtitle
    // lines; its message replaces the built items with an error.
    if (items && render.style != RenderStyle::subtitle && has_subtitle_lines(*items, render)) {
        if (auto padding = check_subtitle_padding(render)) items = fail(ErrorKind::Invalid, std::move(*padding));
    }
    // On this early return the warnings already gathered in found are not logged.
    if (!items) return fail(std::move(items.error()));
    for (std::string& w : missing_glyph_warnings(font, *items)) found.push_back(std::move(w));
    for (std::string& w : speaker_missing_glyph_warnings(font, *items, render)) found.push_back(std::move(w));
    // Warnings of building, both glyph checks and the layout share one list and are logged
    // together, in that order, only after the layout is done.
    SceneLayout layout = layout_scene(*items, manual, render, font, found);
    for (std::string& warning : found) {
        log.warn(warning);
        warnings.push_back(std::move(warning));
    }
    return ShownItems{std::move(*items), std::move(layout)};
}

void warn_cuts_without_frames(std::span<const CutSpan> spans, std::span<const CutFrames> cuts, Reporter& log,
                              std::vector<std::string>& warnings)
{
    // The views point into the cut IDs of cuts, which outlive this set.
    std::set<std::string_view> planned;
    for (const CutFrames& cut : cuts) planned.insert(cut.cut);
    for (const CutSpan& span : spans) {
        std::string warning;
        // Each span gets at most one warning: zero or negative length is checked first, so a span
        // from 1000 to 1000 ms gets the length warning whether or not it was planned.
        if (span.start_ms >= span.end_ms)
            warning = fmt::format("{}: 長さが 0 のカットです", span.cut);
        else if (!planned.contains(span.cut))
            warning = fmt::format("{}: コマ数が 0 なので映像に出しません", span.cut);
        else
            continue;
        log.warn(warning);
        warnings.push_back(std::move(warning));
    }
}

struct Materials {
    std::vector<std::string> missing;
    std::map<std::string, CutMaterial> probed;
};

Result<Materials> find_materials(const Timeline& timeline, std::span<const CutFrames> cuts, const RenderConfig& render,
                                 const fs::path& folder, const std::string& ffprobe, const fs::path& cwd,
                                 bool editor_mode, Reporter& log, std::vector<std::string>& warnings)
{
    // insert_or_assign keeps the last visual when a cut ID appears more than once across scenes.
    std::map<std::string, std::optional<Visual>, std::less<>> visuals;
    for (const SceneEntry& scene : timeline.scenes)
        for (const CutEntry& cut : scene.cuts) visuals.insert_or_assign(cut.id, cut.visual);
    const auto visual_of = [&](const std::string& id) -> std::optional<Visual> {
        const auto found = visuals.find(id);
        // An ID with no timeline entry is treated as having no visual, so its request carries no
        // kind and it does not loop.
        return found == visuals.end() ? std::nullopt : found->second;
    };

    std::vector<MaterialCut> requests;
    for (const CutFrames& cut : cuts) {
        const auto visual = visual_of(cut.cut);
        requests.push_back({cut.cut, visual ? visual->kind : std::nullopt});
    }
    MaterialResolution resolution = resolve_materials(folder / TRACKS_DIR, requests);
    // Every resolution problem is reported at once, one per line, rather than only the first.
    if (!resolution.problems.empty())
        return fail(ErrorKind::Invalid, fmt::format("{}", fmt::join(resolution.problems, "\n")));

    auto default_image = default_image_of(render, folder);
    if (!default_image) return fail(std::move(default_image.error()));
    // Outside editor mode, any missing material needs a default image; in editor mode missing cuts
    // go on to probing with whatever default there is.
    if (!editor_mode && !resolution.missing.empty() && !*default_image)
        return fail(ErrorKind::Invalid,
                    fmt::format("素材が足りません(tracks/ に置くか、config.toml の render.default_image を指定してください): {}",
                                fmt::join(resolution.missing, "、")));

    std::vector<PlannedCut> planned;
    for (const CutFrames& cut : cuts) {
        const auto visual = visual_of(cut.cut);
        planned.push_back({cut.cut, visual && visual->loop});
    }
    std::vector<std::string> found;
    auto probed = probe_materials(ffprobe, folder, planned, resolution.materials, *default_image, cwd, found);
    // The probe warnings are logged before its result is checked, so they stay logged even when
    // probing fails.
    for (std::string& warning : found) {
        log.warn(warning);
        warnings.push_back(std::move(warning));
    }
    if (!probed) return fail(std::move(probed.error()));
    return Materials{std::move(resolution.missing), std::move(*probed)};
}

Result<void> read_timeline_and_font(const fs::path& script, const RenderConfig& render, const fs::path& folder,
                                    Reporter& log, RenderPlan& plan)
{
    // The font is not loaded when the timeline cannot be read.
    auto fresh = load_fresh_timeline(script, true);
    if (!fresh) return fail(std::move(fresh.error()));
    // These warnings go to the reporter passed in, which prepare_render gives as its own log, so
    // they are not held back.
    for (std::string& warning : fresh->warnings) {
        log.warn(warning);
        plan.warnings.push_back(std::move(warning));
    }
    plan.timeline = std::move(fresh->timeline);
    auto font = load_font(render, folder, log);
    if (!font) return fail(std::move(font.error()));
    plan.font = std::move(*font);
    return {};
}

// Everything after the tools' checks: the hand placements, the items and
// their layout, the frame plans and the probed materials.
Result<void> plan_items_and_cuts(const RenderConfig& render, const fs::path& folder, const fs::path& cwd,
                                 bool editor_mode, Reporter& log, std::vector<std::string>& warnings, RenderPlan& plan)
{
    // The order matters: the items need the hand placements, the frame plans need the overlay
    // items, and the materials need the frame plans.
    auto manual = read_manual_placements(folder, render.width, render.height);
    if (!manual) return fail(std::move(manual.error()));
    plan.manual = std::move(*manual);

    auto shown = lay_out_items(plan.timeline, plan.manual, render, plan.font, log, warnings);
    if (!shown) return fail(std::move(shown.error()));
    plan.items = std::move(shown->items);
    plan.layout = std::move(shown->layout);

    const std::vector<CutSpan> spans = collect_cut_spans(plan.timeline.scenes);
    plan.cuts = plan_cut_frames(spans, overlay_items(plan.items), plan.timeline.duration_ms, render.fps);
    warn_cuts_without_frames(spans, plan.cuts, log, warnings);

    // plan.ffprobe was resolved by prepare_render before this runs.
    auto materials = find_materials(plan.timeline, plan.cuts, render, folder, plan.ffprobe, cwd, editor_mode, log, warnings);
    if (!materials) return fail(std::move(materials.error()));
    plan.missing_materials = std::move(materials->missing);
    plan.materials = std::move(materials->probed);
    return {};
}

} // namespace

Result<std::optional<DefaultImage>> default_image_of(const RenderConfig& render, const fs::path& folder)
{
    // An unset default image is no error: the result is an empty optional.
    if (!render.default_image) return std::optional<DefaultImage>();
    const fs::path path = from_script_folder(folder, *render.default_image);
    std::string extension = path_to_utf8(path.extension());
    // extension() keeps the leading dot; for "bg.JPEG" this leaves "JPEG", which matches jpeg. A
    // path without an extension leaves an empty string, which matches nothing and fails.
    if (!extension.empty()) extension.erase(0, 1);
    if (equal_ignoring_ascii_case(extension, "png")) return std::optional<DefaultImage>(DefaultImage{path, MaterialKind::png});
    if (equal_ignoring_ascii_case(extension, "jpg") || equal_ignoring_ascii_case(extension, "jpeg")) return std::optional<DefaultImage>(DefaultImage{path, MaterialKind::jpeg});
    return fail(ErrorKind::Invalid,
                fmt::format("default_image の拡張子は png・jpg・jpeg のどれかにしてください: {}", *render.default_image));
}

Result<Placements> read_manual_placements(const fs::path& folder, std::uint32_t width, std::uint32_t height)
{
    const fs::path path = folder / BUBBLES_FILE_NAME;
    const auto cannot_read = [](const Error& error) {
        return fail(ErrorKind::Io, fmt::format("bubbles.json を読めません: {}", error.to_string()));
    };
    // Only a file that is not there means no hand placements: a link loop
    // or a folder that may not be entered must not drop them silently.
    if (const auto kind = platform::target_kind(path); !kind) {
        // Only a missing file gives an empty set; any other error of looking at it is an Io
        // failure.
        if (kind.error() == std::errc::no_such_file_or_directory) return Placements{};
        return cannot_read(Error::from_io(kind.error()));
    }
    auto text = read_bubbles_text(path);
    if (!text) return cannot_read(text.error());
    auto file = load_bubbles_file(*text);
    if (!file)
        return fail(ErrorKind::Invalid, fmt::format("bubbles.json が正しくありません: {}", fmt::join(file.error(), " / ")));
    auto scaled = scale_to_screen(*file, width, height);
    if (!scaled)
        return fail(ErrorKind::Invalid, fmt::format("bubbles.json を画面に合わせられません: {}", scaled.error().to_string()));
    return std::move(scaled->items);
}

Result<RenderPlan> prepare_render(const fs::path& script, const RenderConfig& render, const fs::path& folder,
                                  bool editor_mode, Reporter& log)
{
    const auto cwd = platform::current_directory();
    // The current folder is needed to resolve the tool paths and to probe the materials.
    if (!cwd) return fail(Error::from_io(cwd.error()).context("現在のフォルダを取得できません"));

    RenderPlan plan;
    plan.ffmpeg = resolve_tool_path(render.ffmpeg, "ffmpeg", *cwd);
    plan.ffprobe = resolve_tool_path(render.ffprobe, "ffprobe", *cwd);
    // The tools are asked for their versions while the rest is worked out,
    // the materials' probes included; what comes after the tools' verdicts
    // is held back and reported after them, as if it had waited.
    ToolAnswers answers;
    LogLines later;
    std::vector<std::string> later_warnings;
    // read stays empty only if its task never ran; rest stays empty when reading failed, and it is
    // dereferenced only after read has passed.
    std::optional<Result<void>> read;
    std::optional<Result<void>> rest;
    const auto read_and_plan = [&] {
        read = read_timeline_and_font(script, render, folder, log, plan);
        // The planning step gets later and later_warnings instead of log and plan.warnings, so its
        // output waits for the tool verdicts.
        if (*read) rest = plan_items_and_cuts(render, folder, *cwd, editor_mode, later, later_warnings, plan);
    };
    // Task 0 reads and plans, task 1 asks ffmpeg and task 2 asks ffprobe; every task returns true
    // and the consumer accepts every result.
    run_in_order<bool>(3, 3, [&] {
        return [&](std::size_t i) {
            if (i == 0) read_and_plan();
            else if (i == 1) answers.ffmpeg = probe_tool_version("ffmpeg", plan.ffmpeg);
            else answers.ffprobe = probe_tool_version("ffprobe", plan.ffprobe);
            return true;
        };
    }, [](std::size_t, bool) { return true; });
    // A reading failure is reported ahead of any tool failure.
    if (!*read) return fail(std::move(read->error()));
    if (auto tools = check_tools(answers, log, plan.warnings); !tools) return fail(std::move(tools.error()));
    // The held lines are replayed only when both tools passed, so a tool failure leaves them
    // unshown.
    later.replay(log);
    plan.warnings.insert(plan.warnings.end(), std::make_move_iterator(later_warnings.begin()),
                         std::make_move_iterator(later_warnings.end()));
    // A planning failure is returned only after its warnings have been replayed and recorded.
    if (!*rest) return fail(std::move(rest->error()));
    return plan;
}

} // namespace qrn
