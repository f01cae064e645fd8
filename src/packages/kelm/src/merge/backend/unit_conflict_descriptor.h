#pragma once
// An unresolved conflict of a merge unit as both merge backends report it: where it is, its
// id, the mods that compete and what the schema says of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/eu4/cwt/conflict_schema.h"

namespace kelm::merge::backend {

struct CandidateSource {
  std::string mod_id;
  std::string mod_version;  // "unknown" when the run knows none
  std::uint64_t precedence = 0;
  friend bool operator==(const CandidateSource&, const CandidateSource&) = default;
};

struct UnitConflictDescriptor {
  std::string address;
  std::string key;
  std::string conflict_id;
  // By precedence, then mod id; one per (mod, precedence).
  std::vector<CandidateSource> candidates;
  std::optional<game::eu4::cwt::SchemaConflictKind> schema_verdict;
  friend bool operator==(const UnitConflictDescriptor&, const UnitConflictDescriptor&) = default;
};

}  // namespace kelm::merge::backend
