#pragma once
// The terminal browser that bare `kelm` opens. It needs a terminal on standard input and
// standard output; without one it says so and returns 2.

#include <expected>
#include <string>

namespace kelm_cli::tui::browser {

struct IoError {
  std::string message;
  const std::string& display() const { return message; }
};

std::expected<int, IoError> run();

}  // namespace kelm_cli::tui::browser
