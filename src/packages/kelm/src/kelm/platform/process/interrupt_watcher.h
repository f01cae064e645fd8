#pragma once
// Interrupts (SIGINT from Ctrl-C, SIGTERM from a service manager or `kill`) handed to ordinary
// code: the signal handler only writes the signal number to a pipe, and a thread of its own reads
// the pipe and calls the reaction, so the reaction may lock, print and exit wherever the signal
// landed.

#include <expected>
#include <functional>
#include <string>

namespace kelm::platform::process {

// Installs the watcher for the rest of the process; `on_interrupt` runs on the watcher's thread
// once per interrupt, one call after another, with the signal's number. One watcher per process:
// a second call fails, as does any failure to make the pipe, the thread or the handlers (then
// nothing is installed).
std::expected<void, std::string> watch_interrupts(std::function<void(int signal)> on_interrupt);

// The exit status of a process ended by `signal`, as a shell reports it: 128 + its number
// (130 for SIGINT, 143 for SIGTERM).
constexpr int interrupted_exit_code(int signal) { return 128 + signal; }

}  // namespace kelm::platform::process
