#include "kelm/check/input_failure.h"

namespace kelm::check {

InputFailure classify_input_failure(const input::resolve::InputResolveError& error,
                                    const std::filesystem::path& input_path) {
  const bool names_input = error.path == input_path;
  const bool unreadable_or_malformed = error.kind == input::resolve::InputResolveErrorKind::PlaylistFormat ||
                                       error.message.starts_with("failed to read Playset");
  if (!names_input || !unreadable_or_malformed) return InputFailure{error.path, error.message, true};
  // Only a file named exactly kelm.toml is a project file; any other .toml was read as a playset,
  // which is rarely what its author meant.
  std::string message = error.message;
  if (input_path.extension() == ".toml" && input_path.filename() != "kelm.toml") {
    message += "; project files are named kelm.toml";
  }
  return InputFailure{error.path, std::move(message), false};
}

}  // namespace kelm::check
