#include "platform/windows/no_link_open.hpp"

#include "platform/reparse_point.hpp"
#include "platform/windows/system.hpp"

namespace qrn::platform::windows {

IoResult<UniqueHandle> open_refusing_links(const std::function<HANDLE(bool through)>& open)
{
    UniqueHandle entry(open(false));
    if (!entry) return std::unexpected(last_error());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return std::unexpected(last_error());
    switch (reparse_kind(tag.FileAttributes, tag.ReparseTag)) {
    case ReparseKind::none: return entry;
    case ReparseKind::link: return std::unexpected(make_error_code(PlatformErrc::is_link));
    case ReparseKind::served: break;
    }
    const auto tested = identity_of(entry.get());
    if (!tested) return std::unexpected(tested.error());
    // Its sharing could keep the second open out.
    entry.reset();
    UniqueHandle content(open(true));
    if (!content) return std::unexpected(last_error());
    const auto opened = identity_of(content.get());
    if (!opened) return std::unexpected(opened.error());
    if (*opened != *tested) return std::unexpected(make_error_code(PlatformErrc::is_link));
    return content;
}

} // namespace qrn::platform::windows
