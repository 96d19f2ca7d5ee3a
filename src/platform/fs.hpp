#pragma once
// What the tool asks of the file system besides reading and writing files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/io_result.hpp"

namespace qrn::platform {

// The entry itself (not what it points to) is a symbolic link. An entry whose
// attributes cannot be read counts as absent, so as no link.
bool is_link(const std::filesystem::path& path);
// The entry's own attributes can be read (a dangling link exists this way).
bool entry_exists(const std::filesystem::path& path);
// The path names something, links followed.
bool path_exists(const std::filesystem::path& path);
// The path names a regular file, links followed; nothing is opened, so a
// FIFO or a device never blocks the test.
bool is_regular_file(const std::filesystem::path& path);

// What an entry is by its own attributes; a link is not followed.
enum class EntryKind { file, folder, link, other };
IoResult<EntryKind> entry_kind(const std::filesystem::path& path);
// What the path names once links are followed (never `link`); a dangling
// link is the system's error.
IoResult<EntryKind> target_kind(const std::filesystem::path& path);

// The names in a folder, "." and ".." left out, in the order the system gives
// them. When reading fails part-way, the names read before stay and the
// error is kept beside them.
struct FolderListing {
    std::vector<std::filesystem::path> names;
    std::optional<std::error_code> error;
};
IoResult<FolderListing> list_folder(const std::filesystem::path& folder);
// Creates the folder with its missing parents; an existing folder is fine.
IoResult<void> create_folders(const std::filesystem::path& folder);
// Removes a folder with everything in it, or a file. A link, at the top or
// anywhere inside, is removed itself and never followed, also when one is
// put in place of a folder while the removal runs. A missing path is fine.
IoResult<void> remove_tree(const std::filesystem::path& path);
// The real location of an existing path: absolute, every link and "." or ".."
// resolved by the file system itself; the system's error when that fails.
// On Windows it has the verbatim prefix (\\?\C:\..., \\?\UNC\...).
IoResult<std::filesystem::path> real_path(const std::filesystem::path& path);
IoResult<std::filesystem::path> current_directory();
// Moves `from` to `to`, replacing what `to` names (the entry itself, never
// what a link there points to).
IoResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Moves `from` to `to` only while nothing is at `to`; an entry there gives
// file_exists and stays as it was, even when another process makes it at
// the same moment.
IoResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file or link (never a folder).
IoResult<void> remove_file(const std::filesystem::path& path);
// Removes a folder only when it is empty (directory_not_empty otherwise); a
// link is never followed.
IoResult<void> remove_empty_folder(const std::filesystem::path& path);
std::uint64_t process_id();

} // namespace qrn::platform
