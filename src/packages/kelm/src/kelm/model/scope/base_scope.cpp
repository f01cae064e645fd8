/*
 * Keeps the two base scope numbers in one process-wide cell, which one function fills and the
 * others read under a shared lock.
 */
#include "kelm/model/scope/base_scope.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "kelm/model/scope/scope_registry.h"
#include "kelm/util/assert.h"

namespace kelm::model::scope {
namespace {

struct BaseScopeCell {
  std::shared_mutex lock;
  std::optional<BaseScopes> pair;
};

// Never deleted, so code running during process exit can still lock it.
BaseScopeCell& base_cell() {
  static BaseScopeCell* cell = new BaseScopeCell();
  return *cell;
}

}  // namespace

// A repeated call replaces the pair; names already interned keep their numbers.
void init_base_scopes(std::string_view country, std::string_view province) {
  BaseScopeCell& cell = base_cell();
  std::unique_lock guard(cell.lock);
  const ScopeType country_scope = intern_scope(country);
  const ScopeType province_scope = intern_scope(province);
  cell.pair = BaseScopes{country_scope, province_scope};
}

BaseScopes base_scopes() {
  BaseScopeCell& cell = base_cell();
  std::shared_lock guard(cell.lock);
  KELM_ASSERT(cell.pair.has_value(), "base scopes are not initialized");
  // Copied out before the guard releases the lock, so callers hold no reference into the cell.
  return *cell.pair;
}

bool base_scopes_initialized() {
  BaseScopeCell& cell = base_cell();
  std::shared_lock guard(cell.lock);
  return cell.pair.has_value();
}

}  // namespace kelm::model::scope
