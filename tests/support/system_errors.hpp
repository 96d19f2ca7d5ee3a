#pragma once
// The system's own texts for its errors, as users see them ("{message} (os
// error {code})"), for the tests that compare whole messages. On Windows the
// message is what FormatMessageW gives for the code in the user's language,
// asked of the system here and not through the code under test.

#include <string>

namespace qrn::testing {

// The text of one of the system's codes: an errno value on POSIX, a Windows
// error code on Windows.
std::string system_error_text(int code);
// Its message alone, as the sound readers show it.
std::string system_error_message(int code);

// One code per system: the errno value, or the Windows error code.
#ifdef _WIN32
inline int per_system(int, int windows) { return windows; }
#else
inline int per_system(int posix, int) { return posix; }
#endif

// A file that is not in its folder: ENOENT, and ERROR_FILE_NOT_FOUND on
// Windows, are both 2.
inline std::string missing_file_text() { return system_error_text(2); }

// A file whose folder is not there either; Windows says so with
// ERROR_PATH_NOT_FOUND.
inline std::string missing_folder_text() { return system_error_text(per_system(2, 3)); }

// A move onto a name that is taken: EEXIST, and ERROR_ALREADY_EXISTS on
// Windows.
inline std::string existing_file_text() { return system_error_text(per_system(17, 183)); }

// A folder where a file is opened, written or removed: EISDIR; Windows
// refuses it with ERROR_ACCESS_DENIED.
inline int folder_as_file_code() { return per_system(21, 5); }
inline std::string folder_as_file_text() { return system_error_text(folder_as_file_code()); }

// A file where a folder is opened, listed or removed: ENOTDIR, and
// ERROR_DIRECTORY on Windows.
inline std::string file_as_folder_text() { return system_error_text(per_system(20, 267)); }

} // namespace qrn::testing
