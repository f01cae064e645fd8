/*
 * Splits slash-separated paths into components and measures how far a directory rule, with or
 * without a file name, agrees with a game path. Whole components are compared, so a rule "foo"
 * does not match "foobar".
 */
#include "kelm/game/schema/rule_path.h"

#include "kelm/util/ascii.h"

namespace kelm::game::schema {

// Empty pieces are dropped, so "/a//b/" yields a and b. The views point into `path`, which must
// outlive them.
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
                                                    model::game_path::GamePath game_path) const {
  if (kind == Kind::GameRoot) return {};
  auto rule = game_path_components(directory);
  if (path_file) {
    for (const auto c : game_path_components(*path_file)) rule.push_back(c);
  }
  const auto path = game_path.components();
  std::size_t depth = 0;
  // The length test comes first because a path shorter than the rule has no component at `depth`.
  // Rule a/b/c against path a/b stops unmatched with depth 2.
  for (; depth < rule.size(); ++depth)
    if (depth == path.size() || !util::ascii_iequal(rule[depth], path[depth])) return Match{false, depth};
  // A directory holds its files at any depth; a file rule names exactly one path.
  return Match{!path_file || path.size() == rule.size(), depth};
}

std::expected<void, std::string> validate_game_path(std::string_view text) {
  auto parsed = model::game_path::GamePathBuf::parse(text);
  if (!parsed) return std::unexpected(parsed.error().display());
  return {};
}

}  // namespace kelm::game::schema
