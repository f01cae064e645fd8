/*
 * Validates mod-relative paths and tests whether one lies below a directory. RelPath::make()
 * normalises separators first and then runs every check on the normalised text, so the helpers
 * need to know only "/".
 */
#include "kelm_annotation/source/rel_path.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/util/debug_quoted.h"

namespace kelm_annotation::source {
namespace {

// U+0000-U+001F and U+007F-U+009F; the latter's upper part is the two-byte sequences
// 0xC2 0x80..0x9F, so a byte of a longer character is never mistaken for one.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // The lead byte decides: 0xC2 0x85 is refused, while 0xC3 0x85, a letter, passes although its
    // second byte is the same.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool has_bad_component(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view component = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // The empty case also catches "a//b" and a trailing slash as in "a/".
    if (component.empty() || component == "." || component == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

std::expected<RelPath, std::string> RelPath::make(std::string_view text) {
  std::string path(text);
  std::ranges::replace(path, '\\', '/');
  // The emptiness test must come before front(), which needs at least one character.
  if (path.empty() || path.front() == '/' || path.find(':') != std::string::npos || has_bad_component(path) ||
      has_control_character(path))
    return std::unexpected(fmt::format("invalid mod-relative path {}", kelm::util::debug_quoted(text)));
  return RelPath(std::move(path));
}

bool RelPath::is_below(std::string_view directory) const {
  // The size comparison comes first so that the index is in range. The "/" test keeps
  // "events2/a.txt" from counting as below "events".
  return text_.size() > directory.size() && text_.starts_with(directory) && text_[directory.size()] == '/' &&
         !directory.empty();
}

}  // namespace kelm_annotation::source
