// Entries of the subcommands that this build does not carry yet: each says so
// and stops with the error code.

#include <fmt/format.h>

#include "qrn-cli/console.hpp"
#include "qrn-cli/subcommands.hpp"

namespace qrn {
namespace {

int unavailable(const char* subcommand)
{
    print_error(fmt::format("このビルドでは {} サブコマンドはまだ使えません", subcommand));
    return 2;
}

} // namespace

int run_bubbles(const Cli::Bubbles&) { return unavailable("bubbles"); }

} // namespace qrn
