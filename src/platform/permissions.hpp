#pragma once
// Permission bits of open files, for the other parts of this layer. On
// Windows only the owner's write bit has a meaning: the read-only attribute.

#include <cstdint>

#include "platform/file.hpp"
#include "platform/io_result.hpp"

namespace qrn::platform {

IoResult<void> set_permission_bits(const File& file, std::uint32_t bits);

} // namespace qrn::platform
