#pragma once
// Results of operating-system calls: a value, or the system's error code.

#include <expected>
#include <system_error>

namespace qrn::platform {

template <class T>
using IoResult = std::expected<T, std::error_code>;

// Errors of our own that stand beside the system's codes.
enum class PlatformErrc {
    // The entry is a symbolic link and the open refused to follow it.
    is_link = 1,
    // The file was to be read as UTF-8 text and is not.
    not_utf8,
    // The entry is a folder, a FIFO, a device or a socket, not a file.
    not_regular,
    // The file is larger than the reader takes.
    too_large,
    // A child's working folder does not exist or cannot be entered.
    bad_working_folder,
    // The entry belongs to another user.
    not_owned,
    // No home folder is known for the user.
    no_home_folder,
    // The file has other names too (hard links): what is written to it
    // would show up elsewhere.
    has_other_names,
    // The process has no thread to resume.
    no_threads,
};

const std::error_category& platform_category();
std::error_code make_error_code(PlatformErrc code);

// The system's own errors: errno values on POSIX; on Windows the system's
// error codes, whose message is the system's own text in the user's
// language, and which compare equal to the std::errc conditions they mean.
const std::error_category& os_error_category();
std::error_code os_error(int code);
// The error that the system's own calls give for a condition that this
// layer finds before any call reports it: on POSIX the condition itself; on
// Windows the system's code for it (a folder opened as a file is refused
// with ERROR_ACCESS_DENIED there, so that one no longer compares equal to
// is_a_directory).
std::error_code os_error_for(std::errc condition);

} // namespace qrn::platform

template <>
struct std::is_error_code_enum<qrn::platform::PlatformErrc> : std::true_type {};
