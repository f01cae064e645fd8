/*
 * Converts playset parse errors into this stage's error type and renders an error either as a
 * plain message or as a debug dump.
 */
#include "kelm/input/resolve/input_resolve_error.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::input::resolve {

InputResolveError InputResolveError::from_playset_error(const playset::ParseError& error) {
  if (error.kind == playset::ParseError::Kind::Format) return format(error.path, error.message);
  return io(error.path, fmt::format("failed to read Playset: {}", error.display()));
}

std::string InputResolveError::display() const { return fmt::format("{}: {}", path.native(), message); }

// The doubled braces print as single ones, and path and message are quoted so that their ends stay
// visible in the dump.
std::string InputResolveError::debug() const {
  return fmt::format("InputResolveError {{ kind: {}, path: {}, message: {} }}",
                     kind == InputResolveErrorKind::Io ? "Io" : "PlaylistFormat", util::debug_quoted(path.native()),
                     util::debug_quoted(message));
}

}  // namespace kelm::input::resolve
