// The `prompts` subcommand: from the timeline of the last build, one Markdown
// file per scene in prompts/ telling which material each cut needs, with a
// ready prompt for a generator, and an index of every cut with what tracks/
// already holds for it. Files of earlier runs that no longer belong go.

#include "qrn-cli/prompts.hpp"

#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/folder_checks.hpp"
#include "qrn-cli/prompts_md.hpp"
#include "qrn-cli/run_start.hpp"
#include "qrn-cli/subcommands.hpp"
#include "qrn-render/materials.hpp"
#include "qrn-timeline/fresh_timeline.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PROMPTS_DIR = "prompts";
constexpr std::string_view TRACKS_DIR = "tracks";
constexpr std::string_view INDEX_NAME = "index.md";

// What earlier runs may have left: index.md and S{digits}.md.
bool is_prompt_file_name(std::string_view name)
{
    if (name == INDEX_NAME) return true;
    if (!name.starts_with('S') || !name.ends_with(".md")) return false;
    const std::string_view digits = name.substr(1, name.size() - 4);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view scene_part(std::string_view cut_id) { return cut_id.substr(0, cut_id.find('-')); }

// The prompts folder must be a real folder inside the script folder, or absent.
Result<void> check_prompts_folder(const fs::path& script, const fs::path& folder)
{
    const auto kind = platform::entry_kind(folder / PROMPTS_DIR);
    if (kind && *kind != platform::EntryKind::folder && *kind != platform::EntryKind::link)
        return fail(ErrorKind::Invalid, "台本フォルダに prompts という名前のファイルがあります");
    const auto cwd = platform::current_directory();
    if (!cwd) return fail(Error::from_io(cwd.error()).context("現在のフォルダを取得できません"));
    return check_dir_inside(resolved_script_folder(script, *cwd), PROMPTS_DIR);
}

std::vector<MaterialCut> cuts_needing_material(const Timeline& timeline)
{
    std::vector<MaterialCut> cuts;
    for (const SceneEntry& scene : timeline.scenes)
        for (const CutEntry& cut : scene.cuts)
            if (has_positive_length(cut)) cuts.push_back({cut.id, visual_kind(cut)});
    return cuts;
}

PromptFiles prompt_files(const Timeline& timeline, const PromptsConfig& config, const fs::path& folder, RunLog& log)
{
    PromptFiles files;
    const CutSpeakers speakers = speakers_of_cuts(timeline, timeline.scenes);
    for (const SceneEntry& scene : timeline.scenes) {
        if (auto text = scene_prompt_md(scene, config, speakers))
            files.insert_or_assign(scene.id + ".md", *text);
    }
    const MaterialResolution materials = resolve_materials(folder / TRACKS_DIR, cuts_needing_material(timeline));
    for (const std::string& note : materials.problems) log.info(fmt::format("tracks/ の確認事項: {}", note));
    files.insert_or_assign(std::string(INDEX_NAME), prompts_index_md(timeline, materials));
    return files;
}

void warn_cuts_without_visual(const Timeline& timeline, RunLog& log)
{
    for (const SceneEntry& scene : timeline.scenes) {
        for (const CutEntry& cut : scene.cuts) {
            if (has_positive_length(cut) && !cut.visual)
                log.warn(fmt::format("{}: #visual がありません(prompts/{}.md に「なし」と書きました)", cut.id,
                                     scene_part(cut.id)));
        }
    }
}

// The folder, made when missing, and opened as it is now: a link put in its
// place after the checks is refused here, and one put there later is never
// followed, since every file below is reached through the open folder.
Result<platform::Folder> open_prompts_folder(const fs::path& dir)
{
    const auto cannot_make = [&](const std::error_code& error) {
        return fail(Error::from_io(error).context(path_to_utf8(dir)).context("prompts/ を作れません"));
    };
    if (auto made = platform::create_folders(dir); !made) return cannot_make(made.error());
    auto folder = platform::Folder::open(dir, false);
    if (!folder) return cannot_make(folder.error());
    return std::move(*folder);
}

} // namespace

Result<void> write_prompt_files(const platform::Folder& folder, const PromptFiles& files)
{
    for (const auto& [name, text] : files) {
        if (auto written = platform::write_atomic(folder, name, text); !written)
            return fail(Error::from_io(written.error()).context(fmt::format("prompts/{} を書けません", name)));
    }
    return {};
}

Result<void> remove_stale_prompt_files(const platform::Folder& folder, const PromptFiles& written)
{
    const auto listed = folder.list();
    if (!listed)
        return fail(Error::from_io(listed.error()).context(path_to_utf8(folder.path())).context("prompts/ を読めません"));
    for (const fs::path& entry : listed->names) {
        const std::string name = path_to_utf8(entry);
        if (!is_prompt_file_name(name) || written.contains(name)) continue;
        const auto kind = folder.entry_kind(entry);
        if (!kind || *kind == platform::EntryKind::folder) continue;
        if (auto removed = folder.remove_file(entry); !removed)
            return fail(Error::from_io(removed.error()).context(fmt::format("prompts/{} を消せません", name)));
    }
    if (listed->error) return fail(Error::from_io(*listed->error).context("prompts/ を読めません"));
    return {};
}

Result<void> write_prompts(const fs::path& script, const PromptsConfig& config, const fs::path& folder, RunLog& log)
{
    auto fresh = load_fresh_timeline(script, false);
    if (!fresh) return fail(std::move(fresh.error()));
    for (const std::string& warning : fresh->warnings) log.warn(warning);
    if (auto checked = check_prompts_folder(script, folder); !checked) return checked;

    const Timeline& timeline = fresh->timeline;
    const PromptFiles files = prompt_files(timeline, config, folder, log);
    warn_cuts_without_visual(timeline, log);

    auto prompts = open_prompts_folder(folder / PROMPTS_DIR);
    if (!prompts) return fail(std::move(prompts.error()));
    if (auto written = write_prompt_files(*prompts, files); !written) return written;
    if (auto removed = remove_stale_prompt_files(*prompts, files); !removed) return removed;
    log.info(fmt::format("prompts/ に {} 個のファイルを書きました", files.size()));
    return log.check_write_error();
}

int run_prompts(const Cli::Prompts& args)
{
    auto run = start_logged_run(args.script, args.config, "prompts", "出力していません");
    if (!run) return 2;
    Result<void> done;
    try {
        done = write_prompts(args.script, run->config.prompts, script_folder(args.script), run->log);
    } catch (const std::bad_alloc&) {
        done = fail(ErrorKind::Internal, std::string(OUT_OF_MEMORY));
    }
    if (done) return run->log.warnings() > 0 ? 1 : 0;

    run->log.error(done.error().to_string());
    if (auto log_state = run->log.check_write_error(); !log_state) print_error(log_state.error().to_string());
    return 2;
}

} // namespace qrn
