#pragma once
// GET /media/frame/{cut}?n={frame}: one frame of a cut's video material,
// extracted by the frame worker and answered by a "bubbles-frame" thread.

#include <string_view>

#include "qrn-bubbles/server.hpp"

namespace qrn {

void serve_frame(BubblesServer& server, HttpRequestPtr request, std::string_view cut, std::string_view query);

} // namespace qrn
