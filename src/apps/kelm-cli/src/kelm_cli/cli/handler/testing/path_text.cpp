/*
 * Hands out a path's text unchanged when it is valid UTF-8 and fails otherwise, so no byte is
 * silently replaced in a document.
 */
#include "kelm_cli/cli/handler/testing/path_text.h"

#include "kelm/util/utf8_validate.h"

namespace kelm_cli::cli::handler::testing {

std::expected<std::string, std::string> utf8_path_text(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!kelm::util::is_valid_utf8(text)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  return text;
}

}  // namespace kelm_cli::cli::handler::testing
