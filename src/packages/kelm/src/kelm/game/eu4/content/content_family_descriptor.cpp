/*
 * Creates family descriptors with default policies, tests game paths against them and derives
 * module names. Both factories go through one helper that validates the path literal, so a
 * descriptor they return holds a parsed path. Module naming follows the descriptor's rule and, for
 * the tail rule, relies on the same matching test before it cuts the prefix off.
 */
#include "kelm/game/eu4/content/content_family_descriptor.h"


#include "kelm/util/assert.h"

namespace kelm::game::eu4::content {

namespace {

using model::game_path::GamePath;

ContentFamilyDescriptor new_descriptor(std::string_view id, ContentFamilyMatcher::Kind kind, std::string_view path) {
  ContentFamilyDescriptor d{
      .id = ContentFamilyId(id),
      .matcher = ContentFamilyMatcher{kind, static_game_path(path)},
      .script_file_kind = ScriptFileKind("other"),
      .module_name_rule = module_name::FallbackParent{},
      .load_policy = PerPathLoad{},
      .scope_policy = {},
      .capabilities = {},
      .merge_key_source = std::nullopt,
      .conflict_policy = ConflictPolicy::Rename,
      .merge_policies = {},
  };
  return d;
}

// "a/b/c" -> "a.b.c".
void append_dotted(std::string& out, std::string_view directories) {
  for (char c : directories) out += c == '/' ? '.' : c;
}

}  // namespace

GamePath static_game_path(std::string_view text) {
  auto path = GamePath::parse(text);
  if (!path) {
    const std::string message = "static EU4 rule table: " + path.error().display();
    // Stops the process, so the dereference below is reached only with a valid path.
    util::assertion_failed(message.c_str(), "GamePath::parse(literal)", __FILE__, __LINE__);
  }
  return *path;
}

ContentFamilyDescriptor ContentFamilyDescriptor::prefix(std::string_view id, std::string_view path) {
  return new_descriptor(id, ContentFamilyMatcher::Kind::Prefix, path);
}

ContentFamilyDescriptor ContentFamilyDescriptor::exact(std::string_view id, std::string_view path) {
  return new_descriptor(id, ContentFamilyMatcher::Kind::Exact, path);
}

// For the prefix "common/ideas", "common/ideas/a.txt" matches, while "common/ideas" itself and
// "common/ideas_x/a.txt" do not. The length test comes first and keeps the index of the separator
// in range.
bool ContentFamilyDescriptor::matches(GamePath game_path) const {
  const std::string_view path = game_path.as_str();
  const std::string_view p = matcher.path.as_str();
  if (matcher.kind == ContentFamilyMatcher::Kind::Exact) return path == p;
  // Whole components: the prefix, a separator, and at least one more component (a valid game
  // path has no empty component, so a non-empty rest is one).
  return path.size() > p.size() + 1 && path.starts_with(p) && path[p.size()] == '/';
}

std::string module_name_for_descriptor(GamePath game_path, const ContentFamilyDescriptor& descriptor) {
  const std::string_view path = game_path.as_str();
  if (const auto* fixed = std::get_if<module_name::Static>(&descriptor.module_name_rule)) {
    return std::string(fixed->name);
  }
  if (const auto* tail = std::get_if<module_name::Tail>(&descriptor.module_name_rule)) {
    std::string out(tail->fallback);
    const ContentFamilyMatcher& m = descriptor.matcher;
    // With an exact matcher, or a path outside the prefix, there are no directories to append and
    // the plain fallback is returned.
    if (m.kind == ContentFamilyMatcher::Kind::Prefix && descriptor.matches(game_path)) {
      // The extra 1 skips the separator. With prefix "common/ideas" and fallback "ideas",
      // "common/ideas/a/b/x.txt" leaves "a/b/x.txt" and yields "ideas.a.b"; a file directly below
      // the prefix yields "ideas".
      const std::string_view rest = path.substr(m.path.as_str().size() + 1);
      const std::size_t last_slash = rest.rfind('/');
      if (last_slash != std::string_view::npos) {
        out += '.';
        append_dotted(out, rest.substr(0, last_slash));
      }
    }
    return out;
  }
  // Left for the parent-directory rule: "common/ideas/x.txt" becomes "common.ideas".
  const std::size_t last_slash = path.rfind('/');
  if (last_slash == std::string_view::npos) return "other";
  std::string out;
  append_dotted(out, path.substr(0, last_slash));
  return out;
}

}  // namespace kelm::game::eu4::content
