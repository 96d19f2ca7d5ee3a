#pragma once
// Opening an entry while refusing links: what the file and folder openers
// that refuse them share.

#include <functional>

#include <windows.h>

#include "platform/io_result.hpp"
#include "platform/windows/handle.hpp"

namespace qrn::platform::windows {

// `open(false)` opens the entry itself (FILE_FLAG_OPEN_REPARSE_POINT, with
// the caller's disposition); `open(true)` opens an existing entry through
// its reparse point. A link (a name-surrogate tag) is refused as is_link.
// Any other reparse point (a file only in the cloud, a deduplicated or
// compressed one) is opened again through, so that its filter serves the
// content, and kept only when that handle is on the very file that was
// tested: a link put in its place meanwhile is refused too.
IoResult<UniqueHandle> open_refusing_links(const std::function<HANDLE(bool through)>& open);

} // namespace qrn::platform::windows
