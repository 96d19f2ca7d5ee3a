#include "platform/environment.hpp"
#include "qrn-cli/cli.hpp"

int main(int argc, char** argv) { return qrn::cli_main(qrn::platform::program_arguments(argc, argv)); }
