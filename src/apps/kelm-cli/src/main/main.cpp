/*
 * Hands the process arguments to cli_main, which does not return.
 */
#include "main/cli_main.h"

int main(int argc, char** argv) { kelm_cli::main::cli_main(argc, argv); }
