/*
 * Keeps a duplicate of descriptor 2 while the null device stands in its place.
 */
#include "kelm_cli/tui/browser/standard_error_silence.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelm_cli::tui::browser {

StandardErrorSilence::StandardErrorSilence() {
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    ::close(saved);
    return;
  }
  const bool silenced = ::dup2(null, STDERR_FILENO) >= 0;
  ::close(null);
  if (!silenced) {
    ::close(saved);
    return;
  }
  // Set last, so after an early return it is still -1 and the destructor touches nothing.
  saved_ = saved;
}

StandardErrorSilence::~StandardErrorSilence() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace kelm_cli::tui::browser
