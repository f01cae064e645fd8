#include "kelm/merge/backend/single_source_text.h"

#include <map>
#include <utility>
#include <string>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/structured/merge/merge_file_partition.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using game::eu4::script::parser::AstStatement;

// The top-level assignments of `statements` by key; a key named twice maps to null.
using UniqueDefinitions = std::map<std::string_view, const AstStatement*, std::less<>>;

UniqueDefinitions unique_definitions(const std::vector<AstStatement>& statements) {
  UniqueDefinitions out;
  for (const AstStatement& statement : statements) {
    if (!statement.is_assignment()) continue;
    auto [it, added] = out.try_emplace(statement.key(), &statement);
    if (!added) it->second = nullptr;
  }
  return out;
}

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

}  // namespace

std::size_t keep_single_source_text(std::vector<AstStatement>& merged, const ParsedScriptFile* base,
                                    std::span<const std::string> mods, const ContributorFileLookup& file_of,
                                    std::string_view path, const game::eu4::content::MergePolicies& policies) {
  // Keys copied: replacing a statement frees the text its key's view pointed into.
  std::map<std::string, std::size_t, std::less<>> merged_count;
  for (const AstStatement& statement : merged)
    if (statement.is_assignment()) ++merged_count[std::string(statement.key())];
  const UniqueDefinitions in_base = base != nullptr ? unique_definitions(base->ast.statements) : UniqueDefinitions{};
  std::vector<std::pair<std::string, UniqueDefinitions>> in_mods;
  for (const std::string& mod : mods) {
    const ParsedScriptFile* file = file_of(mod);
    if (file == nullptr) return 0;
    in_mods.emplace_back(mod, unique_definitions(file->ast.statements));
  }
  // The one source of the definition: the base game when no mod changed it, else the one mod
  // that did; none when two did, or a side names it twice.
  const auto source_of = [&](std::string_view key) -> const AstStatement* {
    const auto base_found = in_base.find(key);
    if (base_found != in_base.end() && base_found->second == nullptr) return nullptr;
    const AstStatement* base_version = base_found == in_base.end() ? nullptr : base_found->second;
    const std::string base_text = base_version != nullptr ? statement_text(*base_version) : std::string();
    const AstStatement* changed = nullptr;
    for (const auto& [mod, definitions] : in_mods) {
      const auto found = definitions.find(key);
      if (found != definitions.end() && found->second == nullptr) return nullptr;
      const AstStatement* version = found == definitions.end() ? nullptr : found->second;
      if ((version != nullptr ? statement_text(*version) : std::string()) == base_text) continue;
      if (changed != nullptr || version == nullptr) return nullptr;
      changed = version;
    }
    return changed != nullptr ? changed : base_version;
  };

  structured::trigger_cases::BlockKindMemo kinds{std::string(path)};
  std::size_t replaced = 0;
  for (AstStatement& statement : merged) {
    if (!statement.is_assignment()) continue;
    const auto count = merged_count.find(statement.key());
    if (count == merged_count.end() || count->second != 1) continue;
    const AstStatement* source = source_of(statement.key());
    if (source == nullptr || statement_text(statement) == statement_text(*source)) continue;
    const auto same =
        structured::merge::compare_review_sources(path, with_merged_triggers(*source, policies, kinds), statement, policies);
    if (!same || !*same) continue;
    statement = *source;
    ++replaced;
  }
  return replaced;
}

}  // namespace kelm::merge::backend
