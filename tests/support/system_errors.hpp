#pragma once
// The system's own texts for its errors, as users see them ("{message} (os
// error {code})"), for the tests that compare whole messages.

#include <string>
#include <system_error>

#include "platform/read_file.hpp"

namespace qrn::testing {

// A file that is not in its folder: ENOENT, and ERROR_FILE_NOT_FOUND on
// Windows, are both 2.
inline std::string missing_file_text() { return os_error_text(std::error_code(2, std::system_category())); }

// A file whose folder is not there either; Windows says so with
// ERROR_PATH_NOT_FOUND.
inline std::string missing_folder_text()
{
#ifdef _WIN32
    return os_error_text(std::error_code(3, std::system_category()));
#else
    return missing_file_text();
#endif
}

// A move onto a name that is taken: EEXIST, and ERROR_ALREADY_EXISTS on
// Windows.
inline std::string existing_file_text()
{
#ifdef _WIN32
    return os_error_text(std::error_code(183, std::system_category()));
#else
    return os_error_text(std::error_code(17, std::system_category()));
#endif
}

} // namespace qrn::testing
