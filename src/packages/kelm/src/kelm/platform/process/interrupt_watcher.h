#pragma once
// Interrupts (SIGINT) handed to ordinary code: the signal handler only writes a byte to a pipe,
// and a thread of its own reads the pipe and calls the reaction, so the reaction may lock, print
// and exit wherever the signal landed.

#include <expected>
#include <functional>
#include <string>

namespace kelm::platform::process {

// Installs the watcher for the rest of the process; `on_interrupt` runs on the watcher's thread
// once per interrupt, one call after another. One watcher per process: a second call fails, as
// does any failure to make the pipe, the thread or the handler (then nothing is installed).
std::expected<void, std::string> watch_interrupts(std::function<void()> on_interrupt);

}  // namespace kelm::platform::process
