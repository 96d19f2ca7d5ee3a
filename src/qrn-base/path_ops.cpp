/*
 * Splits path text into prefix, root and other components under POSIX or Windows rules, and builds
 * every other operation from those lists. Host paths go to text through text_of and come back
 * through path_of. A relative path is joined to its base as text before normalise_lexically runs,
 * because normalising drops a ".." that has no name before it and would otherwise lose a step into
 * the base. canonical_path then resolves the deepest existing ancestor through the file system.
 * The case-insensitive comparisons work on lower-cased component texts, so separators and repeated
 * slashes play no part in them.
 */
#include "qrn-base/path_ops.hpp"

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {
namespace {

using Kind = PathComponent::Kind;
using Components = std::vector<PathComponent>;

// The text of a path, as path_components reads it, and back.
std::string text_of(const std::filesystem::path& path) { return platform::path_utf8_bytes(path); }
std::filesystem::path path_of(const std::string& text) { return platform::utf8_to_path(text); }

// On POSIX a backslash is an ordinary name character.
bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_drive(std::string_view prefix)
{
    const auto letter = static_cast<unsigned char>(prefix.empty() ? 0 : prefix[0]);
    // The size check comes before the index, and letter | 0x20 folds ASCII upper case onto lower
    // case, so "C:" and "c:" both count as drives.
    return prefix.size() == 2 && prefix[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z');
}

// The end of the piece of `text` that starts at `from`.
std::size_t piece_end(std::string_view text, std::size_t from, bool verbatim)
{
    while (from < text.size() && !(text[from] == '\\' || (!verbatim && text[from] == '/'))) ++from;
    // After a verbatim prefix only '\' ends a piece.
    return from;
}

// The length of a Windows prefix at the start of `text` (0 for none), and
// whether it is a verbatim one.
std::size_t windows_prefix(std::string_view text, bool& verbatim)
{
    verbatim = false;
    if (text.starts_with("\\\\?\\")) {
        verbatim = true;
        const std::string_view rest = text.substr(4);
        if (rest.starts_with("UNC\\")) {
            // The server name starts at index 8, after "\\?\UNC\". For "\\?\UNC\srv\sh\x" the
            // server ends at 11 and the share at 14, so the prefix is "\\?\UNC\srv\sh".
            const std::size_t server_end = piece_end(text, 8, true);
            return server_end < text.size() ? piece_end(text, server_end + 1, true) : server_end;
        }
        // "\\?\C:" is six characters.
        if (is_drive(rest.substr(0, 2))) return 6;
        // Any other verbatim prefix runs to the next '\'.
        return piece_end(text, 4, true);
    }
    if (text.starts_with("\\\\.\\")) return piece_end(text, 4, false);
    // Two separators of either kind, then a non-separator, start a UNC share. "\\\x" fails that
    // test and is read as a root.
    if (text.size() > 2 && is_separator(text[0], PathStyle::windows) && is_separator(text[1], PathStyle::windows) &&
        !is_separator(text[2], PathStyle::windows)) {
        const std::size_t server_end = piece_end(text, 2, false);
        return server_end < text.size() ? piece_end(text, server_end + 1, false) : server_end;
    }
    // A drive alone, with or without a root after it: "C:x" is drive-relative.
    if (is_drive(text.substr(0, 2))) return 2;
    return 0;
}

std::string join_components(const Components& components, std::size_t count, PathStyle style)
{
    const char separator = style == PathStyle::windows ? '\\' : '/';
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const PathComponent& c = components[i];
        // The prefix can only be the first component, so assigning here starts the text.
        if (c.kind == Kind::prefix) {
            text = c.text;
        } else if (c.kind == Kind::root) {
            text.push_back(separator);
        } else {
            // C:name stays drive-relative.
            const bool bare_drive = i == 1 && components[0].kind == Kind::prefix && is_drive(text);
            // No separator is added after text that already ends in one, such as a root. [prefix
            // "C:", root, name "x"] therefore gives "C:\x".
            if (!text.empty() && !is_separator(text.back(), style) && !bare_drive) text.push_back(separator);
            text += c.text;
        }
    }
    return text;
}

// ".." removes the last name and never climbs above the root; "." goes away.
Components normalise_lexically(const Components& components)
{
    Components out;
    for (const PathComponent& c : components) {
        switch (c.kind) {
        case Kind::current: break;
        case Kind::parent:
            // A ".." with no name before it, after a root or prefix or at the start, is dropped:
            // "/a/../../b" gives "/b" and "../x" gives "x".
            if (!out.empty() && out.back().kind == Kind::name) out.pop_back();
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

// A path that is taken as it is, not joined to a base.
bool is_anchored(const Components& components)
{
    if (components.empty()) return false;
    if (components[0].kind == Kind::root) return true;
    if (components[0].kind != Kind::prefix) return false;
    // A UNC, device or verbatim prefix anchors on its own, but a drive needs a root too: "C:\x" is
    // anchored, "C:x" is not.
    return !is_drive(components[0].text) || (components.size() > 1 && components[1].kind == Kind::root);
}

// The base joined with the path, as the systems join them.
std::string joined_to_base(std::string_view path, std::string_view base, PathStyle style)
{
    const Components components = path_components(path, style);
    if (is_anchored(components) || base.empty()) return std::string(path);
    std::string_view rest = path;
    if (!components.empty() && components[0].kind == Kind::prefix) {
        // Drive-relative: joined only to a base on the same drive.
        const Components base_components = path_components(base, style);
        // Drives are compared lower-cased, so "c:" joins to a base on "C:".
        if (base_components.empty() || base_components[0].kind != Kind::prefix ||
            to_lower_full(base_components[0].text) != to_lower_full(components[0].text))
            return std::string(path);
        // Only the drive is dropped from the path: "C:x" with base "C:\work" gives "C:\work\x".
        rest.remove_prefix(components[0].text.size());
    }
    std::string out(base);
    // The base is not empty here (see the early return), so back() is valid. A separator is added
    // only when the base does not already end in one.
    if (!rest.empty() && !is_separator(out.back(), style)) out.push_back(style == PathStyle::windows ? '\\' : '/');
    out += rest;
    return out;
}

std::vector<std::string> lowered_texts(const std::filesystem::path& path)
{
    std::vector<std::string> texts;
    for (const PathComponent& c : path_components(path)) texts.push_back(path_components_lower(c.text));
    return texts;
}

} // namespace

std::vector<PathComponent> path_components(std::string_view text, PathStyle style)
{
    Components out;
    bool verbatim = false;
    std::size_t pos = style == PathStyle::windows ? windows_prefix(text, verbatim) : 0;
    if (pos > 0) out.push_back({Kind::prefix, std::string(text.substr(0, pos))});
    // After a verbatim prefix only '\' can make a root.
    const bool rooted = pos < text.size() && (verbatim ? text[pos] == '\\' : is_separator(text[pos], style));
    if (rooted) {
        out.push_back({Kind::root, style == PathStyle::windows ? "\\" : "/"});
        ++pos;
    }
    const std::size_t first = out.size();
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !(verbatim ? text[end] == '\\' : is_separator(text[end], style))) ++end;
        const std::string_view piece = text.substr(pos, end - pos);
        if (piece == ".") {
            // "." is kept only as the first piece of an unrooted path, or after a verbatim prefix:
            // "./a/./b" gives current, a, b.
            if (verbatim || (!rooted && out.size() == first)) out.push_back({Kind::current, "."});
        } else if (piece == "..") {
            out.push_back({Kind::parent, ".."});
        } else if (!piece.empty()) {
            out.push_back({Kind::name, std::string(piece)});
        }
        // Skips the separator. On the last piece pos passes the end and the loop stops.
        pos = end + 1;
    }
    return out;
}

std::vector<PathComponent> path_components(const std::filesystem::path& path)
{
    return path_components(text_of(path), HOST_PATH_STYLE);
}

std::optional<std::string> final_name(const std::filesystem::path& path)
{
    const auto components = path_components(path);
    if (components.empty() || components.back().kind != Kind::name) return std::nullopt;
    return components.back().text;
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path)
{
    const auto components = path_components(path);
    // For "C:x" the parent is "C:". For a single name "x" the join of zero components is empty,
    // which script_folder turns into ".".
    if (components.empty() || components.back().kind == Kind::root || components.back().kind == Kind::prefix)
        return std::nullopt;
    return path_of(join_components(components, components.size() - 1, HOST_PATH_STYLE));
}

std::filesystem::path script_folder(const std::filesystem::path& script)
{
    const auto parent = parent_of(script);
    if (!parent || parent->empty()) return ".";
    return *parent;
}

std::string file_stem(const std::filesystem::path& path)
{
    const auto name = final_name(path);
    if (!name) return {};
    const auto dot = name->rfind('.');
    // A dot in first place makes no stem: ".profile" stays whole, and "a.tar.gz" gives "a.tar".
    if (dot == std::string::npos || dot == 0) return *name;
    return name->substr(0, dot);
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension)
{
    if (!final_name(path)) return path;
    // Only the final name changes; the text in front of it stays as typed.
    const std::string text = text_of(path);
    const auto separator = [](char c) { return is_separator(c, HOST_PATH_STYLE); };
    std::size_t end = text.size();
    // Trailing separators and trailing "/." pieces are skipped, so end stops after the name
    // final_name reports: "dir/name/./" ends after "name".
    for (;;) {
        while (end > 0 && separator(text[end - 1])) --end;
        if (end >= 2 && text[end - 1] == '.' && separator(text[end - 2])) {
            --end;
            continue;
        }
        break;
    }
    std::size_t start = end;
    while (start > 0 && !separator(text[start - 1])) --start;
    // A drive-relative name (C:台本.txt) starts after the drive.
    if (HOST_PATH_STYLE == PathStyle::windows && start == 0 && is_drive(std::string_view(text).substr(0, 2))) start = 2;
    // Trailing separators are not carried over: "dir/a.txt/" with "md" gives "dir/a.md".
    return path_of(text.substr(0, start) + file_stem(path) + "." + std::string(extension));
}

std::string lexically_absolute(std::string_view path, std::string_view base, PathStyle style)
{
    const Components normal = normalise_lexically(path_components(joined_to_base(path, base, style), style));
    return join_components(normal, normal.size(), style);
}

std::filesystem::path canonical_path(const std::filesystem::path& path, const std::filesystem::path& base)
{
    const Components normal =
        normalise_lexically(path_components(joined_to_base(text_of(path), text_of(base), HOST_PATH_STYLE), HOST_PATH_STYLE));
    const auto joined = [&](std::size_t count) { return path_of(join_components(normal, count, HOST_PATH_STYLE)); };

    // Walks back from the full path, removing one trailing name while the path is missing. It
    // stops at the first existing prefix, at any non-name component, or with one component left.
    // For "/srv/new/file", with only "/srv" existing, it stops at root plus "srv", and "new" and
    // "file" are appended as typed.
    std::size_t existing = normal.size();
    while (existing > 0 && !platform::path_exists(joined(existing))) {
        if (normal[existing - 1].kind != Kind::name || existing == 1) break;
        --existing;
    }
    const std::filesystem::path ancestor = joined(existing);
    // If real_path fails, the ancestor is used as joined.
    const auto real = platform::real_path(ancestor);
    // A verbatim result reads back as a plain drive or UNC path.
    std::filesystem::path result = path_of(strip_verbatim_prefix(text_of(real ? *real : ancestor)));
    for (std::size_t i = existing; i < normal.size(); ++i) result /= path_of(normal[i].text);
    return result;
}

std::filesystem::path resolved_location(const std::filesystem::path& path, const std::filesystem::path& base)
{
    // The joined text goes to real_path without lexical normalisation, so any ".." is left to the
    // file system. The lexical route of canonical_path runs only when that resolution fails.
    const std::filesystem::path absolute = path_of(joined_to_base(text_of(path), text_of(base), HOST_PATH_STYLE));
    if (auto real = platform::real_path(absolute)) return path_of(strip_verbatim_prefix(text_of(*real)));
    return canonical_path(path, base);
}

std::string strip_verbatim_prefix(std::string_view text)
{
    // "\\?\UNC\srv\sh" gives "\\srv\sh": the leading "\\?\UNC" becomes "\".
    if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(text.substr(8));
    if (text.starts_with("\\\\?\\")) return std::string(text.substr(4));
    return std::string(text);
}

std::string path_components_lower(std::string_view component) { return to_lower_full(component); }

bool paths_equal_ci(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Comparing components makes trailing separators, repeated separators and, on Windows, "/"
    // against "\" irrelevant.
    return lowered_texts(a) == lowered_texts(b);
}

bool path_starts_with_ci(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto la = lowered_texts(a);
    const auto lb = lowered_texts(b);
    // Matching is by whole components, so "/ab" does not start with "/a".
    if (la.size() < lb.size()) return false;
    for (std::size_t i = 0; i < lb.size(); ++i)
        if (la[i] != lb[i]) return false;
    return true;
}

} // namespace qrn
