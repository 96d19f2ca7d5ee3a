#pragma once
// Names the calling thread, as debuggers and process listings show it.

#include <string_view>

namespace qrn::platform {

// Names longer than the system allows are cut; failures are ignored.
void name_current_thread(std::string_view name);

} // namespace qrn::platform
