/*
 * Finds, compares and replaces whole definitions in parsed script. One `DefinitionMatch` decides
 * which statements belong to an address, and collecting, counting and replacing all go by it, so
 * what is read from a winner's file and what is taken out of the merge follow the same rule.
 * `playset_winner_statements` orders the candidates, picks a winner for each address and puts its
 * statements in place. An empty statement list stands for a definition that a side does not have,
 * and replacing with it deletes the definition. `unloaded_definitions` works apart from this,
 * comparing copies label by label.
 */
#include "kelm/merge/backend/conflict_fallback.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/value_comparison.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using Statements = std::vector<AstStatement>;

bool named(const AstStatement& statement, std::string_view key) {
  return statement.is_assignment() && statement.key() == key;
}

// Tells the statements of one definition: named by its key and, for a labelled address,
// carrying its label.
class DefinitionMatch {
 public:
  // Keeps pointers to both arguments, so the address and the labeler must outlive the match.
  DefinitionMatch(const DefinitionAddress& address, const DefinitionLabeler& label_of)
      : address_(&address), label_of_(&label_of) {}

  const DefinitionAddress& address() const { return *address_; }

  bool operator()(const AstStatement& statement) const {
    if (!named(statement, address_->key)) return false;
    // Without a label, a key that the file repeats is one definition made of all its statements.
    if (address_->label.empty()) return true;
    // A labelled address cannot be told apart without a labeler, so it matches nothing; calling an
    // empty `std::function` would throw.
    if (!*label_of_) return false;
    const auto label = (*label_of_)(statement);
    return label && *label == address_->label;
  }

  // A statement that has the container's name but a plain value is not walked into.
  bool is_container(const AstStatement& statement) const {
    return named(statement, address_->container) && statement.value().is_block();
  }

 private:
  const DefinitionAddress* address_;
  const DefinitionLabeler* label_of_;
};

// Calls `visit` with each statement of the definition, in file order.
template <typename Visit>
void for_each_at(std::span<const AstStatement> statements, const DefinitionMatch& match, Visit&& visit) {
  for (const AstStatement& statement : statements) {
    if (match.address().container.empty()) {
      if (match(statement)) visit(statement);
    } else if (match.is_container(statement)) {
      // Each container of the name is walked, so a definition spread over two `country_decisions`
      // blocks is found in both.
      for (const AstStatement& child : statement.value().items())
        if (match(child)) visit(child);
    }
  }
}

Statements definitions_at(std::span<const AstStatement> statements, const DefinitionMatch& match) {
  Statements out;
  for_each_at(statements, match, [&](const AstStatement& statement) { out.push_back(statement); });
  return out;
}

std::size_t count_definitions_at(std::span<const AstStatement> statements, const DefinitionMatch& match) {
  std::size_t count = 0;
  for_each_at(statements, match, [&](const AstStatement&) { ++count; });
  return count;
}

Statements definitions_at(const ParsedScriptFile* file, const DefinitionMatch& match) {
  // A side without a file reads the same as a file that lacks the definition.
  if (file == nullptr) return {};
  return definitions_at(file->ast.statements, match);
}

std::string fallback_text(const Statements& statements) {
  return game::eu4::script::emit::emit_statements_with_indent(statements, "\t");
}

// The candidate whose version of the definition the playset loads; none for the base game's.
const FallbackCandidate* winner_of(const DefinitionMatch& match, const Statements& base_definitions,
                                   std::span<const FallbackCandidate> candidates, FallbackRule rule) {
  if (candidates.empty()) return nullptr;
  // Relies on the candidates being sorted with the highest precedence first. The first one wins
  // even when its copy lacks the definition, because the game loads that file whole.
  if (rule == FallbackRule::WholeFile) return &candidates.front();
  const std::string base_text = fallback_text(base_definitions);
  // A candidate without the definition has an empty text, so a removal counts as a change. Take
  // precedences 30, 20 and 10, where 30 equals the base and 20 removed the definition: 20 wins,
  // and its empty list deletes the definition from the merge.
  for (const FallbackCandidate& candidate : candidates)
    if (fallback_text(definitions_at(candidate.file, match)) != base_text) return &candidate;
  return nullptr;
}

// Replaces every statement of the definition with `replacement`, placed where the first one
// stood; at the end when none did.
void replace_matching(Statements& statements, const DefinitionMatch& match, Statements replacement) {
  Statements out;
  out.reserve(statements.size() + replacement.size());
  bool placed = false;
  for (AstStatement& statement : statements) {
    if (!match(statement)) {
      out.push_back(std::move(statement));
      continue;
    }
    // `placed` keeps the moved-out replacement from being used twice. With matches at A in the
    // list A B A C and the replacement X, the result is X B C; an empty replacement gives B C.
    if (!placed) std::ranges::move(replacement, std::back_inserter(out));
    placed = true;
  }
  if (!placed) std::ranges::move(replacement, std::back_inserter(out));
  statements = std::move(out);
}

// Builds a new assignment around `items` that keeps the key and source spans of the old container.
AstStatement with_items(const AstStatement& container, Statements items) {
  return AstStatement::assignment(container.key(), container.key_span(),
                                  AstValue::block(std::move(items), container.value().span()), container.span());
}

// A contained definition goes into the first container of its name, every other copy out of
// the later ones; a container is added when the merged file has none.
void replace_definitions(Statements& statements, const DefinitionMatch& match, Statements replacement) {
  const DefinitionAddress& address = match.address();
  if (address.container.empty()) return replace_matching(statements, match, std::move(replacement));
  bool first = true;
  for (AstStatement& statement : statements) {
    if (!match.is_container(statement)) continue;
    Statements items(statement.value().items().begin(), statement.value().items().end());
    // The replacement is moved into the first container, even when the definition stood in a later
    // one. The later containers get an empty list, which takes their copies out.
    replace_matching(items, match, first ? std::move(replacement) : Statements{});
    statement = with_items(statement, std::move(items));
    first = false;
  }
  // `first` is still true only when no container was met, so the replacement has not been moved
  // yet. An empty one adds no empty container.
  if (first && !replacement.empty())
    statements.push_back(AstStatement::assignment(address.container, {}, AstValue::block(std::move(replacement), {}), {}));
}

// Each top-level assignment of a copy by its label, a label the copy repeats numbered "[i]".
std::map<std::string, const AstStatement*> labelled_definitions(std::span<const AstStatement> statements,
                                                                const DefinitionLabeler& label_of) {
  // Needs two walks, since the first of a repeated label is known to be repeated only after the
  // whole copy is read. Labels a, b, a become a, b, a[1] in the first walk and a[0], b, a[1] in
  // the second. The pointers go into `statements`, which must outlive the map.
  std::map<std::string, std::size_t> seen;
  std::vector<std::pair<std::string, const AstStatement*>> ordered;
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) continue;
    // Without a labeler, or where it gives no label, the key serves as the label.
    std::string label = label_of ? label_of(statement).value_or(std::string(statement.key())) : std::string(statement.key());
    const std::size_t index = seen[label]++;
    ordered.emplace_back(index == 0 ? label : fmt::format("{}[{}]", label, index), &statement);
  }
  std::map<std::string, const AstStatement*> out;
  for (auto& [label, statement] : ordered) {
    // The first of a repeated label is numbered too once the copy repeats it.
    const auto repeated = seen.find(label);
    out.emplace(repeated != seen.end() && repeated->second > 1 ? fmt::format("{}[0]", label) : label, statement);
  }
  return out;
}

bool same_definition(const AstStatement* a, const AstStatement* b) {
  // Two absent definitions are the same; an absent one and a present one are not.
  if (a == nullptr || b == nullptr) return a == b;
  return a->key() == b->key() && address_patch::patch::values_equal(a->value(), b->value(), true);
}

}  // namespace

std::string answered_choice_rationale(const DefinitionAddress& address, std::string_view mod) {
  return fmt::format("{} written whole as {} has it, as answered", address.name(), mod);
}

DefinitionLabeler definition_labeler(const game::eu4::content::MergePolicies& policies) {
  // Held by a shared pointer so that copies of the returned function share one policy object and
  // keep it alive.
  auto policy = std::make_shared<const structured::policy::ContentFamilyMergePolicy>(policies);
  return [policy](const AstStatement& statement) -> std::optional<std::string> {
    if (!statement.is_assignment()) return std::nullopt;
    const auto anchor = policy->assignment_anchor(std::nullopt, statement.key(), statement.value());
    if (!anchor) return std::nullopt;
    return std::string(anchor->value);
  };
}

std::vector<UnloadedDefinition> unloaded_definitions(std::span<const AstStatement> loaded, std::span<const ModCopy> others,
                                                     const std::optional<std::span<const AstStatement>>& base,
                                                     const DefinitionLabeler& label_of) {
  const auto held = labelled_definitions(loaded, label_of);
  std::map<std::string, const AstStatement*> base_definitions;
  // Without a base the map stays empty and the base test below is skipped, so each difference from
  // the loaded copy is listed.
  if (base) base_definitions = labelled_definitions(*base, label_of);
  const auto find = [](const std::map<std::string, const AstStatement*>& in, const std::string& label) {
    const auto it = in.find(label);
    return it == in.end() ? nullptr : it->second;
  };
  std::vector<UnloadedDefinition> out;
  for (const ModCopy& copy : others) {
    // Walks the definitions the copy still holds, so one that the mod removed is not listed.
    for (const auto& [label, statement] : labelled_definitions(copy.statements, label_of)) {
      if (base && same_definition(statement, find(base_definitions, label))) continue;
      if (same_definition(statement, find(held, label))) continue;
      out.push_back({copy.mod_id, label});
    }
  }
  return out;
}

std::optional<std::string> definition_text(const ParsedScriptFile* file, const DefinitionAddress& address,
                                           const DefinitionLabeler& label_of) {
  const Statements found = definitions_at(file, DefinitionMatch(address, label_of));
  if (found.empty()) return std::nullopt;
  return fallback_text(found);
}

std::optional<FallbackStatements> playset_winner_statements(Statements merged,
                                                            std::span<const DefinitionAddress> addresses,
                                                            const ParsedScriptFile* base,
                                                            std::vector<FallbackCandidate> candidates,
                                                            FallbackRule rule, const DefinitionLabeler& label_of) {
  // `winner_of` takes the first candidate that fits, so the highest precedence has to come first;
  // the stable sort leaves equal ones in the caller's order.
  std::ranges::stable_sort(candidates, [](const FallbackCandidate& a, const FallbackCandidate& b) {
    return a.precedence > b.precedence;
  });
  FallbackStatements out;
  // Several conflicts can lie in one definition. The set replaces and lists it once, and puts the
  // fallbacks in address order.
  const std::set<DefinitionAddress> unique(addresses.begin(), addresses.end());
  for (const DefinitionAddress& address : unique) {
    const DefinitionMatch match(address, label_of);
    Statements base_definitions = definitions_at(base, match);
    const FallbackCandidate* winner = winner_of(match, base_definitions, candidates, rule);
    // No winner means that the base game's version stands. The base statements are copied, not
    // moved, because the checks below still read them.
    Statements chosen = winner != nullptr ? definitions_at(winner->file, match) : base_definitions;
    const std::size_t in_merged = count_definitions_at(merged, match);
    if (in_merged == 0 && chosen.empty() && base_definitions.empty()) return std::nullopt;
    // The game takes this file whole, so a key that stands twice in the merge, the winner or the
    // base leaves open which statement the conflict means. `merged` is the function's own copy, so
    // giving up here loses nothing of the caller's.
    if (rule == FallbackRule::WholeFile && (in_merged > 1 || chosen.size() > 1 || base_definitions.size() > 1))
      return std::nullopt;
    replace_definitions(merged, match, std::move(chosen));
    // An empty mod id says that the base game's version was taken.
    out.fallbacks.push_back({address.name(), winner != nullptr ? winner->mod_id : std::string()});
  }
  out.statements = std::move(merged);
  return out;
}

}  // namespace kelm::merge::backend
