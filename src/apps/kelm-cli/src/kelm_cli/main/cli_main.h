#pragma once
// The process entry: all work runs on a thread with a 64 MiB stack, which ends the process
// itself; the entry thread only waits for it.

#include "kelm_cli/cli/command_result.h"

#include <cstddef>
#include <functional>

namespace kelm_cli::main {

inline constexpr std::size_t kMainStackBytes = 64u * 1024u * 1024u;
inline constexpr int kFaultStatus = 101;

[[noreturn]] void cli_main(int argc, char** argv);

// Runs `body` on a new thread with a stack of kMainStackBytes and ends the process with its
// result: exit code n as status n, an error as "error: {e}" on standard error and status 1. A
// fault (an exception escaping `body`) or a failed spawn ends the process with status 101.
[[noreturn]] void run_on_main_thread(std::function<cli::CommandResult()> body);

}  // namespace kelm_cli::main
