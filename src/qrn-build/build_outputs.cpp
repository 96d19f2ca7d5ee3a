/*
 * Removes a build's outputs and retires an old video. remove_build_outputs works in three passes:
 * the listed files, then the writer's temporaries found folder by folder, then the folders
 * themselves. It tries everything and keeps only the first failure. retire_old_output renames
 * output.mp4 aside rather than deleting it.
 */
#include "qrn-build/build_outputs.hpp"

#include "platform/folder.hpp"
#include "platform/fs.hpp"
#include "platform/user_file.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qrn {

namespace {

namespace fs = std::filesystem;

Error removal_error(const fs::path& path, const std::error_code& code)
{
    const Error system = Error::from_io(code);
    // Keeps the system error's kind but words the text as "{path}: {system error}".
    return Error(system.kind(), fmt::format("{}: {}", path_to_utf8(path), system.to_string()));
}

bool folder_stays(const std::error_code& code)
{
    // A folder that is already gone, or still holds files, is no failure; POSIX lets rmdir report
    // a non-empty folder with either of the last two codes.
    return code == std::errc::no_such_file_or_directory || code == std::errc::directory_not_empty ||
           code == std::errc::file_exists;
}

// The user-file writer's temporaries of the outputs, left by a run that was
// killed while writing them: regular files named exactly as the writer names
// them, removed through the opened folder, never through a link. A folder
// that cannot be opened or listed holds none that could be removed.
void remove_output_temporaries(const fs::path& script_folder, std::optional<Error>& first)
{
    std::map<fs::path, std::vector<std::string_view>> outputs_by_folder;
    for (const std::string_view file : BUILD_OUTPUT_FILES) {
        // Splits each output at its last slash: "tracks/se.wav" goes to folder "tracks" as
        // "se.wav". "full_dialogue.wav" has no slash, so it goes to the script folder whole, since
        // npos + 1 wraps to 0.
        const auto slash = file.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? "" : file.substr(0, slash);
        outputs_by_folder[path_below(script_folder, folder)].push_back(file.substr(slash + 1));
    }
    for (const auto& [path, outputs] : outputs_by_folder) {
        const auto folder = platform::Folder::open(path, path == script_folder);
        // A folder that will not open is skipped without an error.
        if (!folder) continue;
        if (const auto failed = platform::remove_stale_temporaries(*folder, outputs); failed && !first)
            first = removal_error(path / failed->name, failed->error);
    }
}

} // namespace

Result<void> remove_build_outputs(const fs::path& script_folder)
{
    std::optional<Error> first;
    for (const std::string_view file : BUILD_OUTPUT_FILES) {
        const fs::path path = path_below(script_folder, file);
        const auto removed = platform::remove_file(path);
        // A file that is already missing counts as removed.
        if (!removed && removed.error() != std::errc::no_such_file_or_directory && !first)
            first = removal_error(path, removed.error());
    }
    remove_output_temporaries(script_folder, first);
    // Folders come last, so the files and temporaries inside them are gone first.
    for (const std::string_view folder : BUILD_OUTPUT_FOLDERS) {
        const fs::path path = path_below(script_folder, folder);
        const auto removed = platform::remove_empty_folder(path);
        if (!removed && !folder_stays(removed.error()) && !first) first = removal_error(path, removed.error());
    }
    if (first) return fail(std::move(*first));
    return {};
}

Result<bool> retire_old_output(const fs::path& script_folder)
{
    const fs::path video = script_folder / "output.mp4";
    // The kind is checked before the move, so a folder or a link named output.mp4 is refused and
    // left in place.
    const auto kind = platform::entry_kind(video);
    if (!kind) {
        if (kind.error() == std::errc::no_such_file_or_directory) return false;
        return fail(Error::from_io(kind.error()));
    }
    if (*kind == platform::EntryKind::folder || *kind == platform::EntryKind::link)
        return fail(ErrorKind::Invalid, "output.mp4 がファイルではありません");
    if (auto moved = platform::rename_replacing(video, script_folder / "output.stale.mp4"); !moved)
        return fail(Error::from_io(moved.error()));
    return true;
}

} // namespace qrn
