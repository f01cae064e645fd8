/*
 * Turns a hand-written directory value into a game path in two stages: a test of the whole text
 * for Windows prefixes, then a walk over its components that validates each one and rejoins them
 * with "/". The prefix test has to come first, because the walk skips empty components and would
 * read \\server\share as the plain directory server/share. The work is on text alone; the file
 * system is not consulted.
 */
#include "kelm/playset/descriptor/replace_path.h"

#include <cctype>

namespace kelm::playset::descriptor {
namespace {

using model::game_path::GamePathBuf;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length of a Windows path prefix at the start of `text`, 0 when there is none: \\?\…
// (verbatim), \\.\… (device), \\server\share (UNC) and a drive letter with its colon.
std::size_t windows_prefix_length(std::string_view text) {
  const auto component_end = [&](std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && !is_separator(text[i])) ++i;
    return i;
  };
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    if (text.size() >= 4 && (text[2] == '?' || text[2] == '.') && is_separator(text[3])) return component_end(4);
    const std::size_t server_end = component_end(2);
    if (server_end == 2) return 0;  // "\\" with nothing after: a root, not a prefix
    // \\server\share\x gives 14, the end of "share"; \\server alone gives 8, the whole text.
    return server_end < text.size() ? component_end(server_end + 1) : server_end;
  }
  // The cast is needed because isalpha is undefined for negative char values, which non-ASCII
  // bytes can have.
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') return 2;
  return 0;
}

}  // namespace

std::string ReplacePathError::display() const {
  switch (kind) {
    case Kind::Prefix: return "it has a drive, UNC or device prefix";
    case Kind::ParentComponent: return "it has a `..` component";
    case Kind::Empty: return "it names no directory";
    case Kind::InvalidComponent: return invalid.kind.display();
  }
  return "it names no directory";
}

std::expected<GamePathBuf, ReplacePathError> parse_replace_path(std::string_view text) {
  if (windows_prefix_length(text) > 0) return std::unexpected(ReplacePathError{ReplacePathError::Kind::Prefix, {}});
  std::string joined;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && !is_separator(text[j])) ++j;
    const std::string_view component = text.substr(i, j - i);
    // After the last component j equals text.size(), so i lands one past the end and the loop
    // stops.
    i = j + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return std::unexpected(ReplacePathError{ReplacePathError::Kind::ParentComponent, {}});
    if (auto valid = GamePathBuf::parse(component); !valid)
      return std::unexpected(ReplacePathError{ReplacePathError::Kind::InvalidComponent, std::move(valid.error())});
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  if (joined.empty()) return std::unexpected(ReplacePathError{ReplacePathError::Kind::Empty, {}});
  return GamePathBuf::parse(joined).value();
}

}  // namespace kelm::playset::descriptor
