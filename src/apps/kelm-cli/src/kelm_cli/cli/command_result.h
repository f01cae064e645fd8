#pragma once
// What every command handler returns: the process's exit code, or an error whose display text
// the process prints as "error: {text}" before ending with status 1.

#include <expected>
#include <string>
#include <utility>

namespace kelm_cli::cli {

class CommandError {
 public:
  explicit CommandError(std::string text) : text_(std::move(text)) {}

  // Any error type of the core with a display() text.
  template <typename E>
    requires requires(const E& e) { { e.display() } -> std::convertible_to<std::string>; }
  static CommandError from(const E& error) {
    return CommandError(std::string(error.display()));
  }

  const std::string& display() const { return text_; }

 private:
  std::string text_;
};

using CommandResult = std::expected<int, CommandError>;

}  // namespace kelm_cli::cli
