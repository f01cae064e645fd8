#include "kelm/merge/backend/single_source_text.h"

#include <map>
#include <optional>
#include <utility>
#include <string>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/structured/merge/semantic_noop.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

std::string statement_text(const AstStatement& statement) {
  return game::eu4::script::emit::emit_statements_with_indent({statement}, "\t");
}

// The source's statement with its trigger blocks written as the merge writes them (alternatives
// gathered into one disjunction, then simplified back), so that it compares with the merged one.
AstStatement with_merged_triggers(const AstStatement& source, const game::eu4::content::MergePolicies& policies,
                                  structured::trigger_cases::BlockKindMemo& kinds) {
  using structured::merge::PredicateMode;
  std::vector<AstStatement> copy{source};
  structured::merge::simplify_trigger_predicates(copy, policies, PredicateMode::Input, kinds);
  structured::merge::simplify_trigger_predicates(copy, policies, PredicateMode::Output, kinds);
  return std::move(copy.front());
}

// The one source of a statement at one address: the base game's when no mod changed it, else the
// one mod that did; none when two did, or when a mod lacks it (`versions` holds null there).
const AstStatement* single_source(const AstStatement* base_version, std::span<const AstStatement* const> versions) {
  const std::string base_text = base_version != nullptr ? statement_text(*base_version) : std::string();
  const AstStatement* changed = nullptr;
  for (const AstStatement* version : versions) {
    if ((version != nullptr ? statement_text(*version) : std::string()) == base_text) continue;
    if (changed != nullptr || version == nullptr) return nullptr;
    changed = version;
  }
  return changed != nullptr ? changed : base_version;
}

// A statement at one address in the base game and in each mod (null where a side lacks it).
struct Sides {
  const AstStatement* base;
  std::vector<const AstStatement*> mods;
};

// The copies of each key among `statements`, in order.
using Copies = std::map<std::string_view, std::vector<const AstStatement*>, std::less<>>;

Copies copies_of(std::span<const AstStatement> statements) {
  Copies out;
  for (const AstStatement& statement : statements)
    if (statement.is_assignment()) out[statement.key()].push_back(&statement);
  return out;
}

// The top-level definitions by the label the merge gives them (an event by its id), in order.
using LabelledCopies = std::map<std::string, std::vector<const AstStatement*>, std::less<>>;

std::string label_of_statement(const AstStatement& statement, const DefinitionLabeler& label_of) {
  if (label_of)
    if (auto label = label_of(statement)) return std::move(*label);
  return std::string(statement.key());
}

LabelledCopies labelled_copies_of(std::span<const AstStatement> statements, const DefinitionLabeler& label_of) {
  LabelledCopies out;
  for (const AstStatement& statement : statements)
    if (statement.is_assignment()) out[label_of_statement(statement, label_of)].push_back(&statement);
  return out;
}

// The sides of the `ordinal`-th of `count` copies of a definition: each side's copy of the same
// rank (a definition written twice, as some mods do, pairs copy by copy), null where a side lacks
// the key; none when a side names it another number of times.
template <typename CopyMap>
std::optional<Sides> sides_at(const CopyMap& base, const std::vector<CopyMap>& mods, std::string_view key,
                              std::size_t ordinal, std::size_t count) {
  const auto copy_at = [&](const CopyMap& side, const AstStatement*& out) {
    const auto found = side.find(key);
    if (found == side.end()) {
      out = nullptr;
      return true;
    }
    if (found->second.size() != count) return false;
    out = found->second[ordinal];
    return true;
  };
  Sides sides{nullptr, std::vector<const AstStatement*>(mods.size())};
  if (!copy_at(base, sides.base)) return std::nullopt;
  for (std::size_t i = 0; i < mods.size(); ++i)
    if (!copy_at(mods[i], sides.mods[i])) return std::nullopt;
  return sides;
}

// `node`, a block that two or more mods changed, with each block child that one source alone
// changed written as that source wrote it, looking deeper where two mods changed the child too:
// the merge joins two mods' edits of a mission series, and a mission's trigger that one of them
// wrote should read as written. `replaced` counts the children given back.
AstStatement with_source_children(const AstStatement& node, const Sides& sides, std::size_t& replaced) {
  if (!node.value().is_block()) return node;
  const auto items = node.value().items();
  std::vector<AstStatement> children(items.begin(), items.end());
  // Keyed on the node's own statements: the copies below are replaced as they go.
  const Copies in_node = copies_of(items);
  const auto children_of = [](const AstStatement* side) {
    return side != nullptr && side->value().is_block() ? copies_of(side->value().items()) : Copies{};
  };
  const Copies in_base = children_of(sides.base);
  std::vector<Copies> in_mods;
  for (const AstStatement* mod : sides.mods) in_mods.push_back(children_of(mod));

  bool changed = false;
  for (AstStatement& child : children) {
    if (!child.is_assignment() || !child.value().is_block()) continue;
    // A key the node names more than once stays as merged.
    if (in_node.at(child.key()).size() != 1) continue;
    const auto found = sides_at(in_base, in_mods, child.key(), 0, 1);
    if (!found) continue;
    const Sides& inner = *found;
    if (const AstStatement* source = single_source(inner.base, inner.mods)) {
      if (statement_text(child) == statement_text(*source)) continue;
      child = *source;
      ++replaced;
      changed = true;
      continue;
    }
    const std::size_t before = replaced;
    AstStatement rebuilt = with_source_children(child, inner, replaced);
    if (replaced == before) continue;
    child = std::move(rebuilt);
    changed = true;
  }
  if (!changed) return node;
  return AstStatement::assignment(node.key(), node.key_span(), AstValue::block(std::move(children), node.value().span()),
                                  node.span());
}

}  // namespace

std::size_t keep_single_source_text(std::vector<AstStatement>& merged, const ParsedScriptFile* base,
                                    std::span<const std::string> mods, const ContributorFileLookup& file_of,
                                    std::string_view path, const game::eu4::content::MergePolicies& policies,
                                    const DefinitionLabeler& label_of,
                                    const std::set<std::string, std::less<>>& as_loaded) {
  // Labels copied: replacing a statement frees the text its key's view pointed into.
  std::map<std::string, std::size_t, std::less<>> merged_count;
  for (const AstStatement& statement : merged)
    if (statement.is_assignment()) ++merged_count[label_of_statement(statement, label_of)];
  const LabelledCopies in_base = base != nullptr ? labelled_copies_of(base->ast.statements, label_of) : LabelledCopies{};
  std::vector<LabelledCopies> in_mods;
  for (const std::string& mod : mods) {
    const ParsedScriptFile* file = file_of(mod);
    if (file == nullptr) return 0;
    in_mods.push_back(labelled_copies_of(file->ast.statements, label_of));
  }

  structured::trigger_cases::BlockKindMemo kinds{std::string(path)};
  std::size_t replaced = 0;
  std::map<std::string, std::size_t, std::less<>> seen;
  for (AstStatement& statement : merged) {
    if (!statement.is_assignment()) continue;
    const std::string key = label_of_statement(statement, label_of);
    const std::size_t ordinal = seen[key]++;
    if (as_loaded.contains(key)) continue;
    const auto sides = sides_at(in_base, in_mods, key, ordinal, merged_count[key]);
    if (!sides) continue;
    const AstStatement* source = single_source(sides->base, sides->mods);
    if (source != nullptr && statement_text(statement) == statement_text(*source)) continue;
    std::size_t inside = 0;
    AstStatement candidate = source != nullptr ? *source : with_source_children(statement, *sides, inside);
    if (source == nullptr && inside == 0) continue;
    const auto same =
        structured::merge::compare_review_sources(path, with_merged_triggers(candidate, policies, kinds), statement, policies);
    if (!same || !*same) continue;
    statement = std::move(candidate);
    replaced += source != nullptr ? 1 : inside;
  }
  return replaced;
}

}  // namespace kelm::merge::backend
