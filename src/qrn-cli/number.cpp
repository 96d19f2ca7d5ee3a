#include <fmt/format.h>

#include "qrn-cli/console.hpp"
#include "qrn-cli/subcommands.hpp"

namespace qrn {

int run_number(const std::filesystem::path&)
{
    print_error("このビルドでは number サブコマンドはまだ使えません");
    return 2;
}

} // namespace qrn
