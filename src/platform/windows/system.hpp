#pragma once
// What the Windows side of this layer shares: the system's error codes,
// the handle behind a descriptor, a link by its reparse tag, paths of any
// length, and what tells one file from another.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <windows.h>

#include <io.h>

#include "platform/io_result.hpp"
#include "platform/reparse_point.hpp"

namespace qrn::platform::windows {

inline std::error_code error_of(DWORD code) { return os_error(static_cast<int>(code)); }
inline std::error_code last_error() { return error_of(::GetLastError()); }
// The system's error code for a status of the native layer (BCrypt's).
std::error_code error_of_status(LONG status);

// The handle that a C runtime descriptor of this layer wraps.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }
// A descriptor that owns `handle` from now on (closing it closes the
// handle); -1, with the handle closed, when none can be had.
int adopt_handle(HANDLE handle);

// An entry's own attributes and, for a reparse point, its tag; nullopt
// when they cannot be read.
struct EntryAttributes {
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
    bool is_link() const { return reparse_kind(attributes, reparse_tag) == ReparseKind::link; }
    bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};
std::optional<EntryAttributes> entry_attributes(const std::filesystem::path& path);

// Opens the entry for reading its attributes, following links or not.
HANDLE open_for_attributes(const std::filesystem::path& path, bool follow_links);

// The path as every call of the system takes it, whatever its length: as
// it is while it is short, else made absolute by the system's own rules
// and given the verbatim prefix (\\?\, \\?\UNC\), past which no call
// stops at MAX_PATH. Pass every path to the system through it.
std::wstring system_path(const std::filesystem::path& path);
// The path without a verbatim prefix: \\?\UNC\server\share becomes
// \\server\share, \\?\C:\ becomes C:\.
std::wstring without_verbatim_prefix(const std::wstring& path);

// One file among all: its volume and its number there. Two handles with
// equal identities are open on the same file, whatever paths led to it.
struct FileIdentity {
    bool wide = false; // the 128-bit number; else the older 64-bit one
    std::uint64_t volume = 0;
    std::array<unsigned char, 16> number{};
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
IoResult<FileIdentity> identity_of(HANDLE handle);

} // namespace qrn::platform::windows
