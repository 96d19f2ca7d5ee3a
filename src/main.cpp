#include "qrn-cli/cli.hpp"

int main(int argc, char** argv) { return qrn::cli_main(argc, argv); }
