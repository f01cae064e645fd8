#pragma once
// The process-wide scope registry (scope-type name -> number, handed out densely from 0 in
// interning order) and the base-scope cell holding the numbers of the game's two base scopes.
//
// Both are read/write-locked cells created on first use and kept until the process ends. The
// only nesting is base-scope lock, then registry lock (inside `init_base_scopes`); nothing takes
// them the other way round.

#include <optional>
#include <string_view>

#include "model/scope/scope_type.h"

namespace kelm::model::scope {

// The number of `name` (compared byte for byte), interning it when new. Always takes the
// registry's write lock.
ScopeType intern_scope(std::string_view name);

// The registered name of `scope`, absent when no name has that number. The text lives until the
// process ends.
std::optional<std::string_view> scope_name(ScopeType scope);

struct BaseScopes {
  ScopeType country;
  ScopeType province;

  friend constexpr bool operator==(BaseScopes, BaseScopes) = default;
};

// Interns `country`, then `province`, and stores the pair in the base-scope cell.
void init_base_scopes(std::string_view country, std::string_view province);

// The stored pair. Aborts with "base scopes are not initialized" before `init_base_scopes`:
// every reader first makes sure the base scopes are set up (from the built-in catalogue).
BaseScopes base_scopes();

// Whether the pair has been stored (the test a caller makes before setting it up).
bool base_scopes_initialized();

}  // namespace kelm::model::scope
