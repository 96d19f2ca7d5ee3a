#pragma once
// The words of an HTTP status, as engine failures show them.

#include <string>

namespace qrn {

// "422 Unprocessable Entity": the code and the reason phrase that HTTP
// defines for it, or "<unknown status code>" for a code without one.
std::string status_text(long code);

} // namespace qrn
