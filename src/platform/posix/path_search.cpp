#include "platform/path_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.hpp"

namespace qrn::platform {
namespace {

// Splits at every `separator`; empty pieces are kept.
std::vector<std::string> split_keeping_empty(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& folder, std::string_view name,
                                                    const std::vector<std::string>& extensions,
                                                    const std::function<bool(const std::filesystem::path&)>& is_runnable)
{
    const std::filesystem::path plain = folder / name;
    if (is_runnable(plain)) return plain;
    for (const std::string& extension : extensions) {
        std::filesystem::path extended = plain;
        extended += extension;
        if (is_runnable(extended)) return extended;
    }
    return std::nullopt;
}

// What the system searches when PATH is not set.
std::string default_search_path()
{
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

} // namespace

std::vector<std::string> split_path_extensions(std::string_view pathext) { return split_keeping_empty(pathext, ';'); }

bool is_file(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_runnable_file(const std::filesystem::path& path)
{
    return is_file(path) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path,
                                                     const std::vector<std::string>& extensions)
{
    return find_executable_if(name, search_path, extensions, is_runnable_file);
}

std::optional<std::filesystem::path> find_executable_if(
    std::string_view name, std::string_view search_path, const std::vector<std::string>& extensions,
    const std::function<bool(const std::filesystem::path&)>& is_runnable)
{
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    for (const std::string& entry : split_keeping_empty(search_path, ':')) {
        // An empty or relative entry would search the current folder.
        const std::filesystem::path folder(entry);
        if (!folder.is_absolute()) continue;
        if (auto found = find_in_folder(folder, name, extensions, is_runnable)) return found;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_executable_on_path(std::string_view name)
{
    const auto path = environment_variable("PATH");
    const std::string search_path = path ? *path : default_search_path();
    const auto pathext = environment_variable("PATHEXT");
    return find_executable(name, search_path, pathext ? split_path_extensions(*pathext) : std::vector<std::string>{});
}

} // namespace qrn::platform
