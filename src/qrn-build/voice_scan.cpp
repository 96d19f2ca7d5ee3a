#include "qrn-build/voice_scan.hpp"

#include "platform/fs.hpp"
#include "platform/path_text.hpp"
#include "qrn-base/numbers.hpp"
#include "qrn-base/paths.hpp"
#include "qrn-base/text.hpp"
#include "qrn-base/text_case.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <string_view>

namespace qrn {

namespace {

// The rest of a stem after "S", one or more digits and "_L"; none when the
// stem does not begin that way.
std::optional<std::string_view> rest_after_line_prefix(std::string_view stem)
{
    if (!stem.starts_with('S')) return std::nullopt;
    std::size_t pos = 1;
    while (pos < stem.size() && is_ascii_digit(stem[pos])) ++pos;
    if (pos == 1 || stem.substr(pos, 2) != "_L") return std::nullopt;
    return stem.substr(pos + 2);
}

// "001-L003": a start and an end, each a 32-bit number, the end not before
// the start.
bool is_range(std::string_view rest)
{
    const std::size_t dash = rest.find("-L");
    if (dash == std::string_view::npos) return false;
    const auto start = parse_u32_digits(rest.substr(0, dash));
    const auto end = parse_u32_digits(rest.substr(dash + 2));
    return start && end && *end >= *start;
}

enum class NameRule { skip, accept, warn };

struct Verdict {
    NameRule rule = NameRule::skip;
    LineId id{};
    std::string_view warning; // for NameRule::warn: the message before ": {file name}"
};

Verdict judge_name(std::string_view name, const std::set<LineId>& script_ids, bool allow_flac)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), ascii_lower);
    if (extension == "flac" && !allow_flac)
        return {NameRule::warn, {},
                "FLAC は設定で許可されていません（[voice] allow_flac = true で許可。無視します）"};
    if (extension != "wav" && extension != "flac") return {};

    const std::string_view stem = name.substr(0, dot);
    if (const auto id = parse_line_id(stem, "_L")) {
        if (script_ids.contains(*id)) return {NameRule::accept, *id, {}};
        return {NameRule::warn, {}, "台本にない台詞IDのファイルです（無視します）"};
    }
    if (const auto rest = rest_after_line_prefix(stem)) {
        if (is_range(*rest))
            return {NameRule::warn, {},
                    "範囲を示すファイル名は、この版(①a)では未対応です（照合の対象から外します）"};
        if (rest->find('-') != std::string_view::npos)
            return {NameRule::warn, {},
                    "範囲を示すファイル名の書式が不正です（始点が終点より後ろ、または形式の誤り。無視します）"};
    }
    return {NameRule::warn, {}, "台詞IDの形式でないファイル名です（無視します）"};
}

// The regular files of the folder (links followed), by name in byte order.
Result<std::vector<std::filesystem::path>> list_files(const std::filesystem::path& folder)
{
    const auto listing = platform::list_folder(folder);
    if (!listing)
        return fail(Error::from_io(listing.error()).context(fmt::format("収録フォルダを読めません: {}", path_to_utf8(folder))));
    if (listing->error)
        return fail(Error::from_io(*listing->error)
                        .context(fmt::format("収録フォルダの項目を読めません: {}", path_to_utf8(folder))));
    std::vector<std::filesystem::path> names;
    for (const auto& name : listing->names) {
        const auto kind = platform::target_kind(folder / name);
        if (!kind)
            return fail(Error::from_io(kind.error())
                            .context(fmt::format("収録フォルダの項目を調べられません: {}", path_to_utf8(folder / name))));
        if (*kind == platform::EntryKind::file) names.push_back(name);
    }
    std::ranges::sort(names, [](const auto& a, const auto& b) { return platform::path_utf8_bytes(a) < platform::path_utf8_bytes(b); });
    return names;
}

} // namespace

Result<VoiceScan> scan_voice_folder(const std::filesystem::path& folder, std::span<const LineId> line_ids,
                                    bool allow_flac)
{
    auto names = list_files(folder);
    if (!names) return std::unexpected(std::move(names.error()));
    const std::set<LineId> script_ids(line_ids.begin(), line_ids.end());
    VoiceScan scan;
    for (const auto& name : *names) {
        const std::string text = path_to_utf8(name);
        const Verdict verdict = judge_name(text, script_ids, allow_flac);
        if (verdict.rule == NameRule::accept) scan.files[verdict.id].push_back(folder / name);
        else if (verdict.rule == NameRule::warn) scan.warnings.push_back(fmt::format("{}: {}", verdict.warning, text));
    }
    return scan;
}

} // namespace qrn
