/*
 * Builds the lint context from the built-in catalog, as two name sets that overlap in the names
 * valid in both kinds of block, so `check_block_keys` accepts those in either.
 */
#include "kelm_test/lint/lint.h"

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

namespace kelm_test::lint {

LintContext build_lint_context() {
  const auto& catalog = kelm::game::eu4::base::builtin::catalog();
  // Scope changers, iterators and special blocks are valid in both kinds of block.
  std::set<std::string> shared;
  for (const auto* names : {&catalog.scope_changer_names, &catalog.iterator_names, &catalog.special_block_names})
    shared.insert(names->begin(), names->end());
  // A copy, because `shared` is moved into the trigger set afterwards; the two cannot swap places
  // as written.
  std::set<std::string> effects = shared;
  effects.insert(catalog.effect_names.begin(), catalog.effect_names.end());
  std::set<std::string> triggers = std::move(shared);
  triggers.insert(catalog.trigger_names.begin(), catalog.trigger_names.end());
  return LintContext{std::nullopt, std::nullopt, std::move(effects), std::move(triggers)};
}

}  // namespace kelm_test::lint
