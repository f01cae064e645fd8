#pragma once
// An unresolved conflict of a merge unit as both merge backends report it: where it is, its
// id, the mods that compete and what the schema says of it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/cwt/conflict_schema.h"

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

// Mod id to the mod's version text.
using ModVersions = std::map<std::string, std::string, std::less<>>;

// The source of a candidate of `mod_id`, its version "unknown" when `mod_versions` has none.
CandidateSource candidate_source(std::string mod_id, std::uint64_t precedence, const ModVersions& mod_versions);

// Sorts by precedence, then mod id bytes, stably, and keeps the first of each run of equal
// (mod id, precedence): a mod that contributed several candidates at one place competes once.
void order_candidate_sources(std::vector<CandidateSource>& sources);

}  // namespace kelm::merge::backend
