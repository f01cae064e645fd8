#pragma once
// The process entry: all work runs on a thread with a 64 MiB stack, which ends the process
// itself; the entry thread only waits for it.

namespace kelm_cli::main {

[[noreturn]] void cli_main(int argc, char** argv);

}  // namespace kelm_cli::main
