#include "qrn-cli/folder_checks.hpp"

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "qrn-base/path_ops.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {
Result<void> check_script_name(const std::filesystem::path& script)
{
    const auto name = final_name(script);
    if (!name) return {};
    const std::string text = to_utf8_lossy(*name);
    for (std::string_view reserved : RESERVED_SCRIPT_NAMES) {
        if (equal_ignoring_ascii_case(text, reserved))
            return fail(fmt::format("台本のファイル名 {} は出力ファイルと同じ名前です。台本の名前を変えてください", text));
    }
    return {};
}

Result<void> check_script_not_link(const std::filesystem::path& script)
{
    if (platform::is_link(script))
        return fail(fmt::format("台本がリンク(シンボリックリンク)です。実体のファイルを指定してください: {}",
                                path_to_utf8(script)));
    return {};
}

Result<void> check_script_file(const std::filesystem::path& script)
{
    if (auto not_link = check_script_not_link(script); !not_link) return not_link;
    if (!platform::path_exists(script))
        return fail(ErrorKind::NotFound, fmt::format("台本を読めません: {}", path_to_utf8(script)));
    return {};
}

std::filesystem::path resolved_script_folder(const std::filesystem::path& script, const std::filesystem::path& base)
{
    return resolved_location(parent_of(script).value_or(std::filesystem::path()), base);
}

Result<void> check_dir_inside(const std::filesystem::path& folder, std::string_view relative)
{
    const std::filesystem::path joined = path_below(folder, relative);
    if (!platform::entry_exists(joined)) return {};
    if (platform::is_link(joined))
        return fail(fmt::format("{} はリンク(シンボリックリンク・ジャンクション)です。台本フォルダの中の実際のフォルダにしてください",
                                path_to_utf8(joined)));
    if (!path_starts_with_ci(canonical_path(joined, folder), canonical_path(folder, folder)))
        return fail(fmt::format("{} が台本フォルダの外を指しています。台本フォルダの中の実際のフォルダにしてください",
                                path_to_utf8(joined)));
    return {};
}

Result<void> check_work_layout(const std::filesystem::path& script, const std::optional<std::filesystem::path>& voice_dir,
                               const std::filesystem::path& base)
{
    if (auto named = check_script_name(script); !named) return named;
    const std::filesystem::path folder = resolved_script_folder(script, base);

    if (voice_dir) {
        const std::filesystem::path voices = resolved_location(*voice_dir, base);
        for (std::string_view output : OUTPUT_DIRS) {
            if (paths_equal_ci(voices, folder / path_from_utf8(output)))
                return fail(fmt::format("収録フォルダ {} が出力用の {}/ と同じ場所です。収録フォルダを別にしてください",
                                        path_to_utf8(*voice_dir), output));
        }
    }
    for (std::string_view output : OUTPUT_DIRS)
        if (auto inside = check_dir_inside(folder, output); !inside) return inside;
    for (std::string_view cache : WORK_SUBDIRS)
        if (auto inside = check_dir_inside(folder, fmt::format("work/{}", cache)); !inside) return inside;
    if (!voice_dir)
        if (auto inside = check_dir_inside(folder, DEFAULT_VOICE_DIR); !inside) return inside;
    return {};
}

} // namespace qrn
