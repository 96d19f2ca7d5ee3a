#include "platform/path_search.hpp"

#include "platform/environment.hpp"
#include "platform/path_text.hpp"
#include "platform/search_path_rules.hpp"

namespace qrn::platform {
namespace {

std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& folder, std::string_view name,
                                                    const std::vector<std::string>& extensions,
                                                    const std::function<bool(const std::filesystem::path&)>& is_runnable)
{
    const std::filesystem::path plain = folder / utf8_to_path(name);
    if (is_runnable(plain)) return plain;
    for (const std::string& extension : extensions) {
        std::filesystem::path extended = plain;
        extended += utf8_to_path(extension);
        if (is_runnable(extended)) return extended;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> search_rules::split_keeping_empty(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string> split_path_extensions(std::string_view pathext)
{
    return search_rules::split_keeping_empty(pathext, ';');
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
    if (!search_rules::is_bare_name(name)) return std::nullopt;
    for (const std::string& entry : search_rules::folders(search_path)) {
        // An empty or relative entry would search the current folder.
        const std::filesystem::path folder = utf8_to_path(entry);
        if (!is_absolute_path(folder)) continue;
        if (auto found = find_in_folder(folder, name, extensions, is_runnable)) return found;
    }
    return std::nullopt;
}

std::vector<std::string> default_path_extensions() { return search_rules::default_extensions(); }

std::optional<std::filesystem::path> find_executable_on_path(std::string_view name)
{
    const auto path = environment_variable("PATH");
    const std::string search_path = path ? *path : search_rules::default_search_path();
    const auto pathext = environment_variable("PATHEXT");
    return find_executable(name, search_path,
                           pathext ? split_path_extensions(*pathext) : search_rules::default_extensions());
}

} // namespace qrn::platform
