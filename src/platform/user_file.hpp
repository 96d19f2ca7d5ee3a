#pragma once
// Writing the files the user keeps. A file is written under a temporary name
// beside it, handed to the disk and only then renamed over the target, so
// that the target is always either its old self or the new content, whole.
// The temporary is created exclusively (nothing planted under its name is
// ever written through), a target that is a link is refused, and a replaced
// file's permission bits carry over to the new one unless others are asked for.

#include <filesystem>
#include <span>
#include <system_error>
#include <string>
#include <string_view>

#include <cstdint>
#include <optional>

#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

// ".{name}.{hex}.tmp", the name shortened at a character boundary where the
// whole would pass the 255 bytes a file name may have.
std::string user_temp_name(std::string_view target_name, std::string_view hex);
// Whether `name` is one of the temporaries a UserFileWriter makes for
// `target_name`: its name with 16 lower-case hexadecimal digits.
bool is_user_temp_name(std::string_view name, std::string_view target_name);

// Removes what writers left behind when they were killed: the regular files
// of the open folder named as temporaries of one of `target_names`. Links
// and anything else with such a name stay. A temporary that cannot be
// removed stays too; the first such one is given with its error, and the
// rest are still tried. A folder that cannot be listed holds none.
struct StaleTemporaryError {
    std::filesystem::path name;
    std::error_code error;
};
std::optional<StaleTemporaryError> remove_stale_temporaries(const Folder& folder,
                                                            std::span<const std::string_view> target_names);

// The permission bits the written file gets: given ones, or (none given)
// those of the regular file it replaces, the system's default for a new one.
using PermissionBits = std::optional<std::uint32_t>;

// The permission bits of a file made from another's text (its backup, a
// page of it), given the other's: on POSIX the same, so that nobody may
// read the copy who may not read the original; on Windows, where the bits
// say only whether a file is read-only, those of a writable file, since
// the copy is not the file the user made read-only.
std::uint32_t copy_permission_bits(std::uint32_t original_bits);

// What becomes of a link in the target's place: refused (files the user
// keeps), or replaced itself, never followed, as a rename over it does (the
// tool's own records, which must not stay unwritable).
enum class LinkAtTarget { refuse, replace };

class UserFileWriter {
public:
    // Creates the temporary beside `target`; the target is not touched yet.
    static IoResult<UserFileWriter> create(const std::filesystem::path& target, PermissionBits bits = std::nullopt,
                                           LinkAtTarget link = LinkAtTarget::refuse);
    // The same for the entry `name` of an open folder: the folder is never
    // looked up by its path again.
    static IoResult<UserFileWriter> create(const Folder& folder, const std::filesystem::path& name,
                                           PermissionBits bits = std::nullopt, LinkAtTarget link = LinkAtTarget::refuse);

    UserFileWriter(UserFileWriter&& other) noexcept;
    UserFileWriter& operator=(UserFileWriter&&) = delete;
    UserFileWriter(const UserFileWriter&) = delete;
    UserFileWriter& operator=(const UserFileWriter&) = delete;
    // Without a commit the temporary goes away and the target stays as it was.
    ~UserFileWriter();

    IoResult<void> write(std::string_view bytes);
    // Flushes the temporary to the disk and renames it over the target. On
    // failure the temporary is removed and the target is as it was.
    IoResult<void> commit();

    // Where the temporary lies, for messages and tests.
    std::filesystem::path temp_path() const { return folder_.path() / temp_; }

private:
    UserFileWriter(Folder folder, std::filesystem::path target, std::filesystem::path temp, File file);
    void discard();

    Folder folder_;
    std::filesystem::path target_; // entry names in folder_
    std::filesystem::path temp_;
    File file_;
    bool pending_ = false;
};

// The whole content in one go, through a UserFileWriter.
IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                            PermissionBits bits = std::nullopt);
IoResult<void> write_atomic(const Folder& folder, const std::filesystem::path& name, std::string_view bytes,
                            PermissionBits bits = std::nullopt);
// The same for a record of the tool's own: a link at `target` is replaced.
IoResult<void> write_atomic_over_link(const std::filesystem::path& target, std::string_view bytes);

// Puts a finished file in place of `target`: hands it to the disk, gives it
// the permission bits of the regular file it replaces (a link there is
// replaced itself, not followed) and renames it over the target in one step.
// `from` must be a regular file on the same file system.
IoResult<void> install_file(const std::filesystem::path& from, const std::filesystem::path& target);

// Creates or truncates the file in place and writes the bytes; a link is
// refused. Only for files whose loss costs nothing.
IoResult<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes);

// Creates the file, which must not exist yet, and writes the bytes. Whatever
// has the name already (a file, a link, a FIFO) gives file_exists and is
// left as it is, so nothing is ever written through it or waited on.
IoResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace qrn::platform
