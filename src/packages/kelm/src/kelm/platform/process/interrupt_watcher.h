#pragma once
// Interrupts (SIGINT from Ctrl-C, SIGTERM from a service manager or `kill`, SIGHUP from a closed
// terminal) handed to ordinary code: the signal handler only notes the first signal and writes
// the signal number to a pipe, and a thread of its own reads the pipe and calls the reaction, so
// the reaction may lock, print and exit wherever the signal landed.

#include <expected>
#include <functional>
#include <string>

namespace kelm::platform::process {

// Installs the watcher for the rest of the process; `on_interrupt` runs on the watcher's thread
// once per interrupt, one call after another, with the signal's number. One watcher per process:
// a second call fails, as does any failure to make the pipe, the thread or the handlers (then
// nothing is installed). A hang-up that the process was started to ignore (`nohup`) stays
// ignored.
std::expected<void, std::string> watch_interrupts(std::function<void(int signal)> on_interrupt);

// The first interrupt the process received, as the handler noted it (so it is known even before
// the watcher's thread has run its reaction); 0 when none came.
int first_interrupt();

// The exit status of a process ended by `signal`, as a shell reports it: 128 + its number
// (129 for SIGHUP, 130 for SIGINT, 143 for SIGTERM).
constexpr int interrupted_exit_code(int signal) { return 128 + signal; }

// How a message names the signal that ended a run: "interrupt" (Ctrl-C), "SIGTERM", "hang-up",
// else "signal N".
std::string interrupt_name(int signal);

}  // namespace kelm::platform::process
