/*
 * Builds playset errors from a path and a message, with the chosen factory fixing the kind, and
 * renders them as text.
 */
#include "kelm/playset/parse_error.h"

#include "kelm/util/utf8_validate.h"

namespace kelm::playset {

ParseError ParseError::io(std::filesystem::path path, const platform::fs::FsError& error) {
  return ParseError{std::move(path), error.os_text(), Kind::Io};
}

ParseError ParseError::io(std::filesystem::path path, std::string message) {
  return ParseError{std::move(path), std::move(message), Kind::Io};
}

ParseError ParseError::format(std::filesystem::path path, std::string message) {
  return ParseError{std::move(path), std::move(message), Kind::Format};
}

// The native path need not be valid UTF-8, so it is converted lossily; the result is for display,
// not for reopening the file.
std::string ParseError::display() const { return util::to_lossy_utf8(path.native()) + ": " + message; }

}  // namespace kelm::playset
