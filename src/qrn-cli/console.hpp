#pragma once
// The console lines every subcommand prints: information on standard output,
// "[WARN] " and "[ERROR] " lines on standard error. Each call writes one line.

#include <string_view>

namespace qrn {

void print_info(std::string_view message);
void print_warning(std::string_view message);
void print_error(std::string_view message);

} // namespace qrn
