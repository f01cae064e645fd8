/*
 * Compares the error's path, kind and message prefix with the input source; path, message and the
 * project-file flag are carried over in both outcomes.
 */
#include "kelm/check/input_failure.h"

namespace kelm::check {

InputFailure classify_input_failure(const input::resolve::InputResolveError& error,
                                    const input::request::InputSource& source) {
  const bool names_input = error.path == source.path();
  const bool unreadable_or_malformed = error.kind == input::resolve::InputResolveErrorKind::PlaylistFormat ||
                                       error.message.starts_with("failed to read Playset");
  // Both tests must hold: a format error in another file stays a resolution failure, as does an
  // error that names the input for a different reason.
  if (!names_input || !unreadable_or_malformed) return InputFailure{error.path, error.message, true, source.is_project()};
  return InputFailure{error.path, error.message, false, source.is_project()};
}

std::string input_failure_headline(const InputFailure& failure) {
  return failure.project_file ? "failed to parse project file (read as TOML)" : "failed to parse Playset JSON";
}

}  // namespace kelm::check
