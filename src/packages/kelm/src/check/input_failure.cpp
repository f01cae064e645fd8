/*
 * Converts an input resolve error into an InputFailure whose last field is false only when the
 * input file itself could not be read or parsed.
 */
#include "check/input_failure.h"

namespace kelm::check {

InputFailure classify_input_failure(const input::resolve::InputResolveError& error,
                                    const std::filesystem::path& input_path) {
  // Paths compare as written, without normalising, so "./a" and "a" count as different.
  const bool names_input = error.path == input_path;
  // Read failures are recognised by the start of their message, so rewording that message changes
  // the result here.
  const bool unreadable_or_malformed = error.kind == input::resolve::InputResolveErrorKind::PlaylistFormat ||
                                       error.message.starts_with("failed to read Playset");
  return InputFailure{error.path, error.message, !(names_input && unreadable_or_malformed)};
}

}  // namespace kelm::check
