#include "platform/path_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/search_path_rules.hpp"

namespace qrn::platform {

namespace search_rules {

std::vector<std::string> folders(std::string_view search_path) { return split_keeping_empty(search_path, ':'); }

bool is_bare_name(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string default_search_path()
{
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

std::vector<std::string> default_extensions() { return {}; }

} // namespace search_rules

bool is_file(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_runnable_file(const std::filesystem::path& path)
{
    return is_file(path) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

} // namespace qrn::platform
