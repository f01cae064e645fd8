/*
 * Splits game paths into components, matches a path against a directory rule, and checks that the
 * text of a path is relative and well formed. The matcher compares component by component,
 * ignoring ASCII case, and reports how many components the rule had. Splitting is lenient about
 * stray slashes, while validation rejects them.
 */
#include "game/schema/rule_path.h"

#include <fmt/format.h>

namespace kelm::game::schema {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Taking unsigned char keeps bytes above 0x7F out of the A to Z test, so non-ASCII text must
    // match byte for byte.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Empty components are dropped, so "a//b/" gives "a" and "b". The results are views into `path`,
// whose text must outlive them.
std::vector<std::string_view> game_path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

SchemaDirectory::Match SchemaDirectory::match_depth(std::optional<std::string_view> path_file,
                                                    std::string_view game_path) const {
  if (kind == Kind::GameRoot) return {};
  auto rule = game_path_components(directory);
  if (path_file) {
    for (const auto c : game_path_components(*path_file)) rule.push_back(c);
  }
  const auto path = game_path_components(game_path);
  if (path.size() < rule.size()) return {};
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (!ascii_iequal(rule[i], path[i])) return {};
  // With a file the match must be exact. Without one the rule is a prefix: "common/ideas" matches
  // "Common/ideas/x.txt" with depth 2.
  if (path_file && path.size() > rule.size()) return {};
  return Match{true, rule.size()};
}

std::expected<void, std::string> validate_game_path(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("invalid game path `{}`: {}", text, why));
  };
  if (text.empty()) return fail("path is empty");
  if (text.front() == '/' || text.front() == '\\' || (text.size() >= 2 && text[1] == ':'))
    return fail("path is not relative");
  std::size_t start = 0;
  for (;;) {
    const auto slash = text.find('/', start);
    const auto comp = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A trailing slash leaves one last empty component, so "a/" fails here.
    if (comp.empty() || comp == "." || comp == "..") return fail("path has an empty, `.` or `..` component");
    for (const char ch : comp) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
        return fail("path component holds a reserved character");
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

}  // namespace kelm::game::schema
