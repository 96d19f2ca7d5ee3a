#pragma once
// Paths as the run frame reads them: their components, their resolution when
// the tail does not exist yet, and comparisons that ignore letter case.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// The grammar of paths: POSIX (a "/" root, then names) or Windows (an
// optional prefix: a drive such as C:, a UNC share \\server\share, the
// verbatim forms beginning \\?\ and the device forms beginning \\.\; then an
// optional root; "/" and "\" both separate, only "\" after a verbatim prefix).
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle HOST_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle HOST_PATH_STYLE = PathStyle::posix;
#endif

struct PathComponent {
    enum class Kind { prefix, root, current, parent, name };
    Kind kind;
    // The prefix as written, the root as "/" (POSIX) or "\" (Windows), "."
    // and ".." for those, else the name; in UTF-8 where the system's form
    // is UTF-16, else its bytes.
    std::string text;
};

// The components of a path: an optional prefix and root, then names; "."
// counts only at the start of a relative path (and everywhere after a
// verbatim prefix), ".." everywhere; repeated and trailing separators make
// no components.
std::vector<PathComponent> path_components(const std::filesystem::path& path);
std::vector<PathComponent> path_components(std::string_view text, PathStyle style);
// The final name; none when the path ends in "..", is a root or is empty.
std::optional<std::string> final_name(const std::filesystem::path& path);
// The path without its last component; none for a root or an empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);
// The folder of a script as written, "." for a bare file name; not resolved.
std::filesystem::path script_folder(const std::filesystem::path& script);
// The final name up to its last dot, unless that dot is its first character.
std::string file_stem(const std::filesystem::path& path);
// The path with the final name's extension replaced (or added); a path
// without a final name comes back unchanged.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// The absolute form of a path that need not exist: ".." and "." resolved by
// the text, then the deepest existing ancestor resolved by the file system and
// the missing names appended again as typed.
std::filesystem::path canonical_path(const std::filesystem::path& path, const std::filesystem::path& base);
// The first steps of canonical_path, by the text alone: a path that is
// absolute, starts with a root or has a prefix other than a drive is taken
// as it is, any other is joined to the base (a drive-relative path only to
// a base on its drive); then "." goes and ".." removes the name before it.
std::string lexically_absolute(std::string_view path, std::string_view base, PathStyle style);
// Where a path really is: resolved by the file system when it exists (so ".."
// after a link climbs from the link's target), else as canonical_path.
std::filesystem::path resolved_location(const std::filesystem::path& path, const std::filesystem::path& base);

// "\\?\UNC\server\x" gives "\\server\x" and "\\?\C:\x" gives "C:\x"; any other
// text is returned unchanged.
std::string strip_verbatim_prefix(std::string_view text);

// One component's text, lower-cased with full Unicode lower-casing.
std::string path_components_lower(std::string_view component);
// Component by component, ignoring letter case.
bool paths_equal_ci(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_starts_with_ci(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace qrn
