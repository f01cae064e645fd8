#include "kelm/merge/backend/conflict_fallback.h"

#include <algorithm>
#include <set>

#include "kelm/game/eu4/script/emit/emit.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using Statements = std::vector<AstStatement>;

bool named(const AstStatement& statement, std::string_view key) {
  return statement.is_assignment() && statement.key() == key;
}

bool is_container(const AstStatement& statement, const DefinitionAddress& address) {
  return named(statement, address.container) && statement.value().is_block();
}

// Calls `visit` with each statement at `address`, in file order.
template <typename Visit>
void for_each_at(std::span<const AstStatement> statements, const DefinitionAddress& address, Visit&& visit) {
  for (const AstStatement& statement : statements) {
    if (address.container.empty()) {
      if (named(statement, address.key)) visit(statement);
    } else if (is_container(statement, address)) {
      for (const AstStatement& child : statement.value().items())
        if (named(child, address.key)) visit(child);
    }
  }
}

Statements definitions_at(std::span<const AstStatement> statements, const DefinitionAddress& address) {
  Statements out;
  for_each_at(statements, address, [&](const AstStatement& statement) { out.push_back(statement); });
  return out;
}

std::size_t count_definitions_at(std::span<const AstStatement> statements, const DefinitionAddress& address) {
  std::size_t count = 0;
  for_each_at(statements, address, [&](const AstStatement&) { ++count; });
  return count;
}

Statements definitions_at(const ParsedScriptFile* file, const DefinitionAddress& address) {
  if (file == nullptr) return {};
  return definitions_at(file->ast.statements, address);
}

std::string fallback_text(const Statements& statements) {
  return game::eu4::script::emit::emit_statements_with_indent(statements, "\t");
}

// The candidate whose version of the definition the playset loads; none for the base game's.
const FallbackCandidate* winner_of(const DefinitionAddress& address, const Statements& base_definitions,
                                   std::span<const FallbackCandidate> candidates, FallbackRule rule) {
  if (candidates.empty()) return nullptr;
  if (rule == FallbackRule::WholeFile) return &candidates.front();
  const std::string base_text = fallback_text(base_definitions);
  for (const FallbackCandidate& candidate : candidates)
    if (fallback_text(definitions_at(candidate.file, address)) != base_text) return &candidate;
  return nullptr;
}

// Replaces every statement named `key` with `replacement`, placed where the first one stood; at
// the end when none did.
void replace_named(Statements& statements, std::string_view key, Statements replacement) {
  Statements out;
  out.reserve(statements.size() + replacement.size());
  bool placed = false;
  for (AstStatement& statement : statements) {
    if (!named(statement, key)) {
      out.push_back(std::move(statement));
      continue;
    }
    if (!placed) std::ranges::move(replacement, std::back_inserter(out));
    placed = true;
  }
  if (!placed) std::ranges::move(replacement, std::back_inserter(out));
  statements = std::move(out);
}

AstStatement with_items(const AstStatement& container, Statements items) {
  return AstStatement::assignment(container.key(), container.key_span(),
                                  AstValue::block(std::move(items), container.value().span()), container.span());
}

// A contained definition goes into the first container of its name, every other copy out of
// the later ones; a container is added when the merged file has none.
void replace_definitions(Statements& statements, const DefinitionAddress& address, Statements replacement) {
  if (address.container.empty()) return replace_named(statements, address.key, std::move(replacement));
  bool first = true;
  for (AstStatement& statement : statements) {
    if (!is_container(statement, address)) continue;
    Statements items(statement.value().items().begin(), statement.value().items().end());
    replace_named(items, address.key, first ? std::move(replacement) : Statements{});
    statement = with_items(statement, std::move(items));
    first = false;
  }
  if (first && !replacement.empty())
    statements.push_back(AstStatement::assignment(address.container, {}, AstValue::block(std::move(replacement), {}), {}));
}

}  // namespace

std::optional<FallbackStatements> playset_winner_statements(Statements merged,
                                                            std::span<const DefinitionAddress> addresses,
                                                            const ParsedScriptFile* base,
                                                            std::vector<FallbackCandidate> candidates,
                                                            FallbackRule rule) {
  std::ranges::stable_sort(candidates, [](const FallbackCandidate& a, const FallbackCandidate& b) {
    return a.precedence > b.precedence;
  });
  FallbackStatements out;
  const std::set<DefinitionAddress> unique(addresses.begin(), addresses.end());
  for (const DefinitionAddress& address : unique) {
    Statements base_definitions = definitions_at(base, address);
    const FallbackCandidate* winner = winner_of(address, base_definitions, candidates, rule);
    Statements chosen = winner != nullptr ? definitions_at(winner->file, address) : base_definitions;
    const std::size_t in_merged = count_definitions_at(merged, address);
    if (in_merged == 0 && chosen.empty() && base_definitions.empty()) return std::nullopt;
    if (rule == FallbackRule::WholeFile && (in_merged > 1 || chosen.size() > 1 || base_definitions.size() > 1))
      return std::nullopt;
    replace_definitions(merged, address, std::move(chosen));
    out.fallbacks.push_back({address.name(), winner != nullptr ? winner->mod_id : std::string()});
  }
  out.statements = std::move(merged);
  return out;
}

}  // namespace kelm::merge::backend
