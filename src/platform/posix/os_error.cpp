#include "platform/io_result.hpp"

namespace qrn::platform {

const std::error_category& os_error_category() { return std::system_category(); }

std::error_code os_error(int code) { return {code, std::system_category()}; }

std::error_code os_error_for(std::errc condition) { return std::make_error_code(condition); }

} // namespace qrn::platform
