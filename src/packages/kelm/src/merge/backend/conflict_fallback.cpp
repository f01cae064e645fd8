/*
 * Settles conflicting keys in a merged statement list by taking one side's definitions whole. For
 * each key it finds the winning candidate, or the base when none wins, and swaps that side's
 * statements into the merged list. Candidates must be ordered by falling precedence before a
 * winner is sought. The result carries the new statements and a record of who supplied each key.
 */
#include "merge/backend/conflict_fallback.h"

#include <algorithm>
#include <set>

#include "game/eu4/script/emit/emit.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;

// Copies the matches in file order, as one key may be defined several times. A null file counts as
// one without definitions.
std::vector<AstStatement> definitions_named(const ParsedScriptFile* file, std::string_view key) {
  std::vector<AstStatement> out;
  if (file == nullptr) return out;
  for (const AstStatement& statement : file->ast.statements)
    if (statement.is_assignment() && statement.key() == key) out.push_back(statement);
  return out;
}

// Gives definitions a common written form, so that two versions can be compared as text.
std::string fallback_text(const std::vector<AstStatement>& statements) {
  return game::eu4::script::emit::emit_statements_with_indent(statements, "\t");
}

// The candidate whose version of `key` the playset loads; none for the base game's.
const FallbackCandidate* winner_of(std::string_view key, const std::vector<AstStatement>& base_definitions,
                                   std::span<const FallbackCandidate> candidates, FallbackRule rule) {
  if (candidates.empty()) return nullptr;
  // The top candidate wins here even if its file lacks the key; its empty list then removes the
  // key from the merged statements.
  if (rule == FallbackRule::WholeFile) return &candidates.front();
  // Under the other rule a candidate that merely repeats the base is passed over, so a lower one
  // with a real change can win.
  const std::string base_text = fallback_text(base_definitions);
  for (const FallbackCandidate& candidate : candidates)
    if (fallback_text(definitions_named(candidate.file, key)) != base_text) return &candidate;
  return nullptr;
}

// Replaces every top-level statement named `key` with `replacement`, placed where the first one stood.
void replace_definitions(std::vector<AstStatement>& statements, std::string_view key,
                         std::vector<AstStatement> replacement) {
  // With A K B K and the replacement R1 R2, the result is A R1 R2 B. An empty replacement just
  // drops every K.
  std::vector<AstStatement> out;
  out.reserve(statements.size() + replacement.size());
  bool placed = false;
  for (AstStatement& statement : statements) {
    if (!(statement.is_assignment() && statement.key() == key)) {
      out.push_back(std::move(statement));
      continue;
    }
    if (!placed) std::ranges::move(replacement, std::back_inserter(out));
    // Set even for an empty replacement, so that the append after the loop runs only when the key
    // was not found.
    placed = true;
  }
  if (!placed) std::ranges::move(replacement, std::back_inserter(out));
  statements = std::move(out);
}

std::size_t count_named(const std::vector<AstStatement>& statements, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::count_if(
      statements, [&](const AstStatement& s) { return s.is_assignment() && s.key() == key; }));
}

}  // namespace

std::optional<FallbackStatements> playset_winner_statements(std::vector<AstStatement> merged,
                                                            std::span<const std::string> keys,
                                                            const ParsedScriptFile* base,
                                                            std::vector<FallbackCandidate> candidates,
                                                            FallbackRule rule) {
  // A stable sort leaves candidates of equal precedence in the caller's order, which then decides
  // between them.
  std::ranges::stable_sort(candidates, [](const FallbackCandidate& a, const FallbackCandidate& b) {
    return a.precedence > b.precedence;
  });
  FallbackStatements out;
  // The set drops repeated keys and fixes the order of the recorded fallbacks, whatever order the
  // caller used.
  const std::set<std::string> unique(keys.begin(), keys.end());
  for (const std::string& key : unique) {
    std::vector<AstStatement> base_definitions = definitions_named(base, key);
    const FallbackCandidate* winner = winner_of(key, base_definitions, candidates, rule);
    std::vector<AstStatement> chosen = winner != nullptr ? definitions_named(winner->file, key) : base_definitions;
    // Has to be counted before the replacement below changes `merged`.
    const std::size_t in_merged = count_named(merged, key);
    // A key found in neither the merged list, the chosen side nor the base gives nothing to place,
    // so the whole call yields none.
    if (in_merged == 0 && chosen.empty() && base_definitions.empty()) return std::nullopt;
    // Whole-file choice accepts at most one definition of a key on each side. `merged` is held by
    // value, so giving up midway exposes no half-replaced list.
    if (rule == FallbackRule::WholeFile && (in_merged > 1 || chosen.size() > 1 || base_definitions.size() > 1))
      return std::nullopt;
    replace_definitions(merged, key, std::move(chosen));
    // An empty mod id records that the base's version was used.
    out.fallbacks.push_back({key, winner != nullptr ? winner->mod_id : std::string()});
  }
  out.statements = std::move(merged);
  return out;
}

}  // namespace kelm::merge::backend
