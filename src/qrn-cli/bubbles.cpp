// The `bubbles` subcommand: the render preparation, the materials and the
// mix opened as media, the editor server on the loopback address, the
// browser, and the request loop until the page quits.

#include <cstdio>
#include <new>

#include <fmt/format.h>

#include "platform/browser.hpp"
#include "platform/environment.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"
#include "platform/stop_request.hpp"
#include "platform/user_file.hpp"
#include "platform/user_folders.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-bubbles/media.hpp"
#include "qrn-bubbles/save.hpp"
#include "qrn-bubbles/security.hpp"
#include "qrn-bubbles/server.hpp"
#include "qrn-cli/console.hpp"
#include "qrn-cli/project.hpp"
#include "qrn-cli/subcommands.hpp"
#include "qrn-timeline/fresh_timeline.hpp"
#include "qrn-video/render_preparation.hpp"

namespace qrn {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds browser_wait{10'000};

std::string browser_warning(std::string_view reason)
{
    return fmt::format("ブラウザを開けませんでした({})。表示した URL を開いてください", reason);
}

struct OpenedMedia {
    std::map<std::string, CutAsset> assets;
    std::map<std::string, SharedMedia> files;
    std::vector<std::string> warnings;
};

OpenedMedia open_materials(const RenderPlan& plan, std::uint32_t fps, RunLog& log)
{
    OpenedMedia out;
    const auto warn = [&](std::string text) {
        log.warn(text);
        out.warnings.push_back(std::move(text));
    };
    for (const auto& [cut, material] : plan.materials) {
        auto media = open_media_file(material.file);
        if (!media) {
            warn(fmt::format("{}: 素材なし(素材を開けません: {}: {})", cut, path_to_utf8(material.file),
                             media.error().to_string()));
            continue;
        }
        CutAsset asset{cut, path_from_utf8(material.path), material.kind, material.looped, std::nullopt, {}, {},
                       material.demuxer};
        if (material.kind == MaterialKind::video && material.stream) {
            const auto& stream = *material.stream;
            std::optional<std::int64_t> frames;
            if (stream.duration_ts && stream.time_base) frames = duration_frames(*stream.duration_ts, *stream.time_base, fps);
            if (frames && *frames >= 0) asset.length = static_cast<std::uint64_t>(*frames);
            else warn(fmt::format("{}: 素材の長さを求められません(コマの取り出しは動画の再生に任せます)", cut));
        }
        if (material.color) {
            asset.color_matrix = material.color->matrix;
            asset.color_range = material.color->range;
        }
        out.assets.emplace(cut, std::move(asset));
        out.files.emplace(cut, std::move(*media));
    }
    return out;
}

// The page that sends the browser on to the start address: the token stays
// off every command line. Readable by the user alone.
Result<fs::path> write_redirect_page(const std::string& url, std::uint16_t port)
{
    auto folder = platform::runtime_folder();
    if (!folder) return fail(Error::from_io(folder.error()));
    std::array<std::byte, 8> random{};
    if (auto drawn = platform::random_bytes(random); !drawn) return fail(Error::from_io(drawn.error()));
    std::string hex;
    append_hex_lower(random, hex);
    const fs::path page = *folder / fmt::format("bubbles-{}-{}.html", port, hex);
    const std::string text = fmt::format(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url={}\">"
        "</head><body></body></html>\n",
        url);
    if (auto written = platform::write_atomic(page, text, 0600); !written) return fail(Error::from_io(written.error()));
    return page;
}

// Opens the browser; the page to remove at the end, when one was written.
std::optional<fs::path> open_browser(const std::string& url, std::uint16_t port, RunLog& log)
{
    if (platform::environment_variable("QRN_BUBBLES_TEST_OPEN_FAIL") == std::optional<std::string>("1")) {
        log.warn(browser_warning("試験用の失敗"));
        return std::nullopt;
    }
    auto page = write_redirect_page(url, port);
    if (!page) {
        log.warn(browser_warning(page.error().to_string()));
        return std::nullopt;
    }
    auto opened = platform::open_in_browser(platform::file_url(*page), browser_wait);
    if (!opened && opened.error().kind != platform::BrowserFailure::Kind::timed_out)
        log.warn(browser_warning(platform::browser_failure_text(opened.error())));
    return std::move(*page);
}

int finish(RunLog& log, int code)
{
    if (auto state = log.check_write_error(); !state) {
        print_error(state.error().to_string());
        return 2;
    }
    return code;
}

int serve(const Cli::Bubbles& args, LoggedRun& run)
{
    RunLog& log = run.log;
    const fs::path folder = script_folder(args.script);
    remove_save_leftovers(folder);
    auto plan = prepare_render(args.script, run.config.render, folder, true, log);
    if (!plan) {
        log.error(plan.error().to_string());
        return finish(log, 2);
    }
    OpenedMedia media = open_materials(*plan, run.config.render.fps, log);
    const fs::path mix = folder / MIX_FILE_NAME;
    auto audio = open_media_file(mix);
    if (!audio) {
        log.error(fmt::format("full_dialogue.wav を開けません: {}: {}", path_to_utf8(mix), audio.error().to_string()));
        return finish(log, 2);
    }
    auto model = std::make_unique<EditorModel>();
    model->timeline = std::move(plan->timeline);
    model->font = plan->font;
    model->render = run.config.render;
    model->folder = folder;
    model->warnings = plan->warnings;
    for (auto& warning : media.warnings) model->warnings.push_back(std::move(warning));
    model->assets = std::move(media.assets);
    model->saved_manual.replace(plan->manual);

    ServerOptions options;
    options.ffmpeg = plan->ffmpeg;
    options.port = args.port;
    // From here a stop signal ends the editor as a quit does: the loop sees
    // it, the redirect page goes and the log gets its closing line.
    const platform::StopSignalScope stop_scope;
    auto server = start_bubbles_server(std::move(model), std::move(media.files), std::move(*audio), options);
    if (!server) {
        log.error(server.error());
        return finish(log, 2);
    }
    const std::uint16_t port = (*server)->port;
    log.info(fmt::format("待ち受けを始めました(127.0.0.1:{})", port));
    const std::string url = editor_url(**server);
    // On standard output only, never in Process.log: it carries the token.
    print_info(url);

    std::optional<fs::path> redirect;
    if (!args.no_open) redirect = open_browser(url, port, log);
    const std::size_t warnings_before = log.warnings();
    auto served = run_bubbles_server(
        std::move(*server),
        [&log](const ServerEvent& event) {
            if (event.level == EVENT_INFO) log.info(event.message);
            else if (event.level == EVENT_WARN) log.warn(event.message);
            else log.error(event.message);
        },
        platform::stop_request_token());
    if (redirect) (void)platform::remove_file(*redirect);
    if (!served) {
        log.error(served.error());
        return finish(log, 2);
    }
    return finish(log, warnings_before > 0 ? 1 : 0);
}

int run_session(const Cli::Bubbles& args)
{
    auto run = open_project(args.script, args.config, "bubbles", "起動していません");
    if (!run) return 2;
    try {
        return serve(args, *run);
    } catch (const std::bad_alloc&) {
        run->log.error(std::string(OUT_OF_MEMORY));
        return finish(run->log, 2);
    }
}

} // namespace

int run_bubbles(const Cli::Bubbles& args)
{
    const int code = run_session(args);
    // The log is closed and the lock released: a stop signal may now end
    // the program as it asked.
    platform::end_by_stop_signal();
    return code;
}

} // namespace qrn
