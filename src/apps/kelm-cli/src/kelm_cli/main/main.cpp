/*
 * Tunes the allocator before handing over to cli_main, which does not return.
 */
#include "kelm_cli/main/cli_main.h"
#include "kelm/platform/allocator/tune_allocator.h"

int main(int argc, char** argv) {
  kelm::platform::tune_allocator();
  kelm_cli::main::cli_main(argc, argv);
}
