#pragma once
// How an entry's own attributes and reparse tag decide what the openers that
// refuse links do with it. Shared, so that the rule is the same wherever it
// is asked; only Windows has reparse points.

#include <cstdint>

namespace qrn::platform {

enum class ReparseKind {
    none,   // no reparse point: opened as it is
    link,   // a name surrogate (symbolic link, junction): refused
    served, // any other reparse point (a file only in the cloud, a
            // deduplicated or compressed one): an ordinary entry whose
            // content the system's filter serves when it is opened through
};

inline constexpr std::uint32_t REPARSE_POINT_ATTRIBUTE = 0x400;
// The tag's bit that says the entry names another one.
inline constexpr std::uint32_t NAME_SURROGATE_BIT = 0x2000'0000;

constexpr ReparseKind reparse_kind(std::uint32_t attributes, std::uint32_t tag)
{
    if ((attributes & REPARSE_POINT_ATTRIBUTE) == 0) return ReparseKind::none;
    return (tag & NAME_SURROGATE_BIT) != 0 ? ReparseKind::link : ReparseKind::served;
}

} // namespace qrn::platform
