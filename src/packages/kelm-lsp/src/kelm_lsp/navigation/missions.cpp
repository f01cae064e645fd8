/*
 * Recognises missions by their depth in the scope tree of a file under `missions/`, and finds
 * mission names in raw script text. The index side walks parent links: a keyed scope directly
 * under the file is a series, and one level deeper is a mission. The text side scans characters
 * instead, so it needs no index; it finds the key of the block around an offset and the places
 * where `required_missions` lists a name.
 */
#include "kelm_lsp/navigation/missions.h"

#include "kelm_lsp/navigation/cursor_context.h"


namespace kelm_lsp {
namespace {

using kelm::model::semantic::ScopeKind;
using kelm::model::semantic::ScopeNode;
using kelm::model::semantic::SemanticIndex;

const ScopeNode* mission_parent_scope(const SemanticIndex& index, const ScopeNode& scope) {
  // The bounds test turns a parent number outside the index into no parent, which the callers
  // treat as no level.
  if (!scope.parent || *scope.parent >= index.scopes.size()) return nullptr;
  return &index.scopes[*scope.parent];
}

// These blocks sit at the depth of a mission inside a series but are not missions, so they are
// told apart by key.
bool is_series_block_key(std::string_view key) { return key == "potential" || key == "potential_on_load"; }

// The word that ends right before `end` in `text`, after blanks.
std::string_view word_before_offset(std::string_view text, std::size_t end) {
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
    --end;
  std::size_t start = end;
  while (start > 0 && is_identifier_char(text[start - 1])) --start;
  return text.substr(start, end - start);
}

}  // namespace

bool is_mission_file(std::string_view game_path) { return game_path.starts_with("missions/"); }

std::optional<MissionLevel> mission_level(const SemanticIndex& index, const ScopeNode& scope) {
  if (scope.kind == ScopeKind::File || scope.key.empty() || !is_mission_file(scope.path.view())) return std::nullopt;
  const ScopeNode* parent = mission_parent_scope(index, scope);
  if (parent == nullptr) return std::nullopt;
  if (parent->kind == ScopeKind::File) return MissionLevel::Series;
  // For `s = { m = { } }`, `m` has parent `s` and the file as grandparent, so it is a mission; a
  // block inside `m` is one level too deep and has no level.
  const ScopeNode* grandparent = mission_parent_scope(index, *parent);
  if (grandparent == nullptr || grandparent->kind != ScopeKind::File) return std::nullopt;
  if (is_series_block_key(scope.key.view())) return std::nullopt;
  return MissionLevel::Mission;
}

// Returns every match in index order, repeats included. The pointers lead into `index.scopes` and
// are valid only while that stays unchanged.
std::vector<const ScopeNode*> mission_definitions(const SemanticIndex& index, std::string_view name) {
  std::vector<const ScopeNode*> found;
  for (const ScopeNode& scope : index.scopes)
    if (scope.key.view() == name && mission_level(index, scope) == MissionLevel::Mission) found.push_back(&scope);
  return found;
}

bool is_mission_reference_key(std::string_view key) {
  return key == "required_missions" || key == "mission_completed" || key == "complete_mission";
}

std::optional<std::string_view> enclosing_block_key(std::string_view text, std::size_t offset) {
  // Counts blocks closed between the cursor and the brace being looked for. Going back from the
  // end of `a = { b = { c } d`, the `}` raises it to 1, the inner `{` lowers it to 0, and the next
  // `{` is the enclosing one, with key `a`.
  std::size_t depth = 0;
  for (std::size_t i = std::min(offset, text.size()); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '}') {
      ++depth;
    } else if (c == '{') {
      if (depth > 0) {
        --depth;
        continue;
      }
      std::size_t end = i - 1;
      while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
      // A brace without `=` before it ends the search with no key; blocks further out are not
      // tried.
      if (end == 0 || text[end - 1] != '=') return std::nullopt;
      const std::string_view key = word_before_offset(text, end - 1);
      if (key.empty()) return std::nullopt;
      return key;
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> required_mission_sites(std::string_view text, std::string_view name) {
  static constexpr std::string_view kKey = "required_missions";
  std::vector<std::size_t> sites;
  for (std::size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + kKey.size())) {
    // Skips a longer identifier that merely ends in the key. One that merely starts with it fails
    // the test for `=` below.
    if (at > 0 && is_identifier_char(text[at - 1])) continue;
    std::size_t i = at + kKey.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    const std::size_t open = text.find_first_not_of(" \t\r\n", i + 1);
    if (open == std::string_view::npos || text[open] != '{') continue;
    // In `required_missions = { a_b c }` the brace is at 20 and the words start at 22 and 26, so
    // the name `c` gives the site 26. Whole words are compared, so `a` would not match `a_b`.
    for (std::size_t j = open + 1; j < text.size() && text[j] != '}';) {
      if (text[j] == '#') {
        // Jumps to the end of the comment, so that neither a name nor a `}` inside it counts.
        j = text.find('\n', j);
        if (j == std::string_view::npos) break;
        continue;
      }
      if (!is_identifier_char(text[j])) {
        ++j;
        continue;
      }
      std::size_t end = j;
      while (end < text.size() && is_identifier_char(text[end])) ++end;
      if (text.substr(j, end - j) == name) sites.push_back(j);
      j = end;
    }
  }
  return sites;
}

}  // namespace kelm_lsp
