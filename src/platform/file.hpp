#pragma once
// An open file of the operating system, closed when the value goes away.
// The openers say how they treat links and existing files; files the user
// keeps are written only through openers that refuse links.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_result.hpp"

namespace qrn::platform {

class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Reading; follows links.
    static IoResult<File> open_read(const std::filesystem::path& path);
    // Reading; a link is refused.
    static IoResult<File> open_read_no_link(const std::filesystem::path& path);
    // Reading a regular file only: a FIFO, device or socket is refused
    // (not_regular), a folder as the system refuses it (os_error_for
    // is_a_directory), without ever blocking on it. With `follow_links`
    // false a link is refused too.
    static IoResult<File> open_read_regular(const std::filesystem::path& path, bool follow_links = true);
    // The same, links followed, for a file that others may only read while
    // it is open: on Windows no other program may write, rename or delete it
    // then, and a file that another program holds open for writing is
    // refused (a sharing violation). POSIX knows no such sharing and opens
    // it as open_read_regular does.
    static IoResult<File> open_read_regular_readers_only(const std::filesystem::path& path);
    // An existing regular file, a link refused, opened to be handed to the
    // disk and given permission bits before it is renamed into place: for
    // reading on POSIX, with write access on Windows, which needs it for both.
    static IoResult<File> open_to_finish(const std::filesystem::path& path);
    // Writing a new file: fails when anything, a link included, has the name.
    static IoResult<File> create_exclusive(const std::filesystem::path& path);
    // Writing from empty: creates or truncates; a link is refused.
    static IoResult<File> create_truncate_no_link(const std::filesystem::path& path);
    // Appending: creates when missing; every write goes to the end. A link,
    // anything but a regular file, and a file that has other names too (hard
    // links, has_other_names), whose lines would land in a file elsewhere,
    // are refused without blocking on them.
    static IoResult<File> open_append_no_link(const std::filesystem::path& path);
    // Reading and writing, created when missing, content kept. A link, and
    // anything but a regular file, is refused without blocking on it.
    static IoResult<File> open_read_write_keep(const std::filesystem::path& path);

    bool is_open() const { return fd_ >= 0; }

    // Reads until the end of the file.
    IoResult<std::string> read_all();
    // Reads until the end of the file; more than `max_bytes` is too_large.
    IoResult<std::string> read_all(std::uint64_t max_bytes);
    // The file's size now.
    IoResult<std::uint64_t> size() const;
    // The permission bits (rwx for owner, group and others). Windows tells
    // only the read-only attribute: 0444 with it, 0666 without.
    IoResult<std::uint32_t> permission_bits() const;
    // Moves the read position forward by `count` bytes.
    IoResult<void> skip(std::uint64_t count);
    // Reads up to `size` bytes; 0 at the end of the file.
    IoResult<std::size_t> read_some(char* buffer, std::size_t size);
    // Reads up to `size` bytes at `offset`; 0 at the end. Several threads
    // may read one open file this way, each at its own offset. The read
    // position is left where it was (on Windows it is put back afterwards,
    // which holds while no other thread reads the file sequentially).
    IoResult<std::size_t> read_at(char* buffer, std::size_t size, std::uint64_t offset) const;
    // Writes every byte, however many calls that takes.
    IoResult<void> write_all(std::string_view bytes);
    // Hands the file's data to the disk.
    IoResult<void> sync();
    // The last byte of the file; nullopt for an empty file.
    IoResult<std::optional<unsigned char>> last_byte();
    // Closes now and reports what the close says.
    IoResult<void> close();

    // The descriptor, for the other parts of this layer.
    int native_handle() const { return fd_; }
    // Takes ownership of a descriptor that another part of this layer opened.
    static File adopt(int fd) { return File(fd); }

private:
    friend class Folder;
    explicit File(int fd) : fd_(fd) {}
    static IoResult<File> open_with(const std::filesystem::path& path, int flags, bool refuses_links);
    // Opens without waiting on a FIFO and refuses what is not a regular file,
    // and with `sole_name` a file with more than one name.
    static IoResult<File> open_regular(const std::filesystem::path& path, int flags, bool refuses_links,
                                       bool sole_name = false);
    // The size of a regular file; nullopt for anything else.
    std::optional<std::uint64_t> regular_size() const;

    int fd_ = -1;
};

} // namespace qrn::platform
