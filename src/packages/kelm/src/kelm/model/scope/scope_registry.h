#pragma once
// The process-wide scope registry: scope-type name -> number, handed out densely from 0 in
// interning order. A read/write-locked cell created on first use and kept until the process ends;
// the base-scope cell (base_scope.h) takes it while holding its own lock, never the other way.

#include <optional>
#include <string_view>

#include "kelm/model/scope/scope_type.h"

namespace kelm::model::scope {

// The number of `name` (compared byte for byte), interning it when new. Always takes the
// registry's write lock.
ScopeType intern_scope(std::string_view name);

// The registered name of `scope`, absent when no name has that number. The text lives until the
// process ends.
std::optional<std::string_view> scope_name(ScopeType scope);

}  // namespace kelm::model::scope
