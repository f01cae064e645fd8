#pragma once
// The base-scope cell: the numbers of the game's two base scopes, country and province.
//
// A read/write-locked cell created on first use and kept until the process ends. The only lock
// nesting of the scope model is this cell's lock, then the registry's (inside
// `init_base_scopes`); nothing takes them the other way round.

#include <string_view>

#include "kelm/model/scope/scope_type.h"

namespace kelm::model::scope {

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
