#pragma once
// An open folder of the operating system. Entries are looked up in the folder
// that was opened, never along its path again: a folder swapped for a link
// after it was opened is not followed, so what was checked is what is used.
// Every name given to it is one entry of the folder, not a path.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

class Folder {
public:
    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The folder at `path`; with `follow_link` false a link there is refused
    // (is_link), and so is anything else that is no folder.
    static IoResult<Folder> open(const std::filesystem::path& path, bool follow_link = true);
    // The folder that holds `target` as written: its parent, or the current
    // folder for a bare name.
    static IoResult<Folder> open_parent_of(const std::filesystem::path& target);
    // A second handle on the same folder.
    IoResult<Folder> duplicate() const;

    // The path it was opened by, for messages.
    const std::filesystem::path& path() const { return path_; }

    // What the entry is by its own attributes; a link is not followed.
    IoResult<EntryKind> entry_kind(const std::filesystem::path& name) const;
    // The permission bits of a regular entry; none when it is missing or is
    // no regular file; a link is is_link.
    IoResult<std::optional<std::uint32_t>> file_permission_bits(const std::filesystem::path& name) const;
    // Every name but "." and "..", as list_folder gives them.
    IoResult<FolderListing> list() const;
    // A new file for writing: fails when anything, a link included, has the name.
    IoResult<File> create_exclusive(const std::filesystem::path& name) const;
    // Moves entry `from` to `to`, replacing what `to` names (never what a link
    // there points to).
    IoResult<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Removes a file or link (never a folder).
    IoResult<void> remove_file(const std::filesystem::path& name) const;

private:
    Folder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace qrn::platform
