#pragma once
// Files of the render work folder that the program writes itself (overlay
// pictures and lists), created new through the open folder.

#include "platform/folder.hpp"
#include "qrn-base/error.hpp"

#include <string>
#include <string_view>

namespace qrn {

// Fails with "{name} を書けません: {system error}", also when the name is taken.
Result<void> write_work_file(const platform::Folder& folder, const std::string& name, std::string_view bytes);

} // namespace qrn
