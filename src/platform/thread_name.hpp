#pragma once
// Names the calling thread, as debuggers and process listings show it.

#include <string_view>

namespace qrn::platform {

// The name is UTF-8. Linux keeps 15 bytes of it and the rest is cut;
// Windows keeps it whole. Failures are ignored.
void name_current_thread(std::string_view name);

} // namespace qrn::platform
