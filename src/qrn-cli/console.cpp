#include "qrn-cli/console.hpp"

#include <string>

#include "platform/console.hpp"

namespace qrn {
namespace {

std::string line(std::string_view prefix, std::string_view message)
{
    std::string text;
    text.reserve(prefix.size() + message.size() + 1);
    text.append(prefix).append(message).push_back('\n');
    return text;
}

} // namespace

void print_info(std::string_view message) { platform::write_stdout(line("", message)); }

void print_warning(std::string_view message) { platform::write_stderr(line("[WARN] ", message)); }

void print_error(std::string_view message) { platform::write_stderr(line("[ERROR] ", message)); }

} // namespace qrn
