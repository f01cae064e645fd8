#pragma once
// The error of a terminal operation: what failed, with the system's reason.

#include <string>
#include <string_view>

namespace kelm_cli::tui::term {

struct TermError {
  std::string message;
  const std::string& display() const { return message; }
};

// "{what}: {strerror(errno)}" for the errno of the failed call.
TermError system_error(std::string_view what, int error_number);

}  // namespace kelm_cli::tui::term
