/*
 * Builds IoError values so that each carries both a code to compare and a finished text to show.
 */
#include "kelm/platform/cache_store/cache_error.h"

#include <fmt/format.h>

namespace kelm::platform::cache_store {

// The system's text with its number, as operating-system errors are shown everywhere else.
IoError IoError::from_code(std::error_code code) {
  // Only codes of these two categories get their number shown: ENOENT on Linux ends in "(os error
  // 2)".
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return IoError(code, fmt::format("{} (os error {})", code.message(), code.value()));
  return IoError(code, code.message());
}

IoError IoError::from_errno(int err) { return from_code(std::error_code(err, std::generic_category())); }

IoError IoError::invalid_input(std::string message) {
  return IoError(std::make_error_code(std::errc::invalid_argument), std::move(message));
}

// The given text is shown as it stands, without a number; the code still decides checks such as
// is_not_found.
IoError IoError::with_message(std::error_code code, std::string message) { return IoError(code, std::move(message)); }

}  // namespace kelm::platform::cache_store
