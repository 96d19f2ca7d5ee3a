#include "qrn-base/path_ops.hpp"

#include "platform/fs.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

namespace qrn {
namespace {

using Kind = PathComponent::Kind;

std::filesystem::path join_components(const std::vector<PathComponent>& components, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const PathComponent& c = components[i];
        if (c.kind == Kind::root) {
            text.assign(1, '/'); // not = "/": g++ 12 warns falsely on that at -O2
            continue;
        }
        if (!text.empty() && text.back() != '/') text.push_back('/');
        text += c.text;
    }
    return std::filesystem::path(text);
}

// ".." removes the last name and never climbs above the root; "." goes away.
std::vector<PathComponent> normalise_lexically(const std::vector<PathComponent>& components)
{
    std::vector<PathComponent> out;
    for (const PathComponent& c : components) {
        switch (c.kind) {
        case Kind::current: break;
        case Kind::parent:
            if (!out.empty() && out.back().kind == Kind::name) out.pop_back();
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> lowered_texts(const std::filesystem::path& path)
{
    std::vector<std::string> texts;
    for (const PathComponent& c : path_components(path)) texts.push_back(path_components_lower(c.text));
    return texts;
}

} // namespace

std::vector<PathComponent> path_components(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    std::vector<PathComponent> out;
    std::size_t pos = 0;
    if (!text.empty() && text.front() == '/') {
        out.push_back({Kind::root, "/"});
        pos = 1;
    }
    while (pos < text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view piece(text.data() + pos, end - pos);
        if (piece == ".") {
            if (out.empty()) out.push_back({Kind::current, "."});
        } else if (piece == "..") {
            out.push_back({Kind::parent, ".."});
        } else if (!piece.empty()) {
            out.push_back({Kind::name, std::string(piece)});
        }
        pos = end + 1;
    }
    return out;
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
    if (components.empty() || (components.size() == 1 && components.front().kind == Kind::root)) return std::nullopt;
    return join_components(components, components.size() - 1);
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
    if (dot == std::string::npos || dot == 0) return *name;
    return name->substr(0, dot);
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension)
{
    if (!final_name(path)) return path;
    // Only the final name changes; the text in front of it stays as typed.
    const std::string& text = path.native();
    std::size_t end = text.size();
    for (;;) {
        while (end > 0 && text[end - 1] == '/') --end;
        if (end >= 2 && text[end - 1] == '.' && text[end - 2] == '/') {
            --end;
            continue;
        }
        break;
    }
    const std::size_t slash = text.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return std::filesystem::path(text.substr(0, start) + file_stem(path) + "." + std::string(extension));
}

std::filesystem::path canonical_path(const std::filesystem::path& path, const std::filesystem::path& base)
{
    const std::filesystem::path absolute = path.has_root_directory() ? path : base / path;
    const auto normal = normalise_lexically(path_components(absolute));

    std::size_t existing = normal.size();
    while (existing > 0 && !platform::path_exists(join_components(normal, existing))) {
        if (normal[existing - 1].kind != Kind::name || existing == 1) break;
        --existing;
    }
    const std::filesystem::path ancestor = join_components(normal, existing);
    const auto real = platform::real_path(ancestor);
    std::filesystem::path result(strip_verbatim_prefix((real ? *real : ancestor).native()));
    for (std::size_t i = existing; i < normal.size(); ++i) result /= normal[i].text;
    return result;
}

std::filesystem::path resolved_location(const std::filesystem::path& path, const std::filesystem::path& base)
{
    const std::filesystem::path absolute = path.has_root_directory() ? path : base / path;
    if (auto real = platform::real_path(absolute)) return *real;
    return canonical_path(path, base);
}

std::string strip_verbatim_prefix(std::string_view text)
{
    if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(text.substr(8));
    if (text.starts_with("\\\\?\\")) return std::string(text.substr(4));
    return std::string(text);
}

std::string path_components_lower(std::string_view component) { return to_lower_full(component); }

bool paths_equal_ci(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return lowered_texts(a) == lowered_texts(b);
}

bool path_starts_with_ci(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto la = lowered_texts(a);
    const auto lb = lowered_texts(b);
    if (la.size() < lb.size()) return false;
    for (std::size_t i = 0; i < lb.size(); ++i)
        if (la[i] != lb[i]) return false;
    return true;
}

} // namespace qrn
