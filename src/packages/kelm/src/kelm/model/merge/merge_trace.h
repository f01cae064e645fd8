#pragma once
// How each merged definition was decided: the contributors that took part, the policy that
// combined them and the outcome. Kept in the merge report and written alone as the trace
// sidecar ".kelm/kelm-merge-trace.json"; graph exports read it back as edges.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/game_path/game_path.h"

namespace kelm::model::merge {

enum class MergeTracePolicy : std::uint8_t { CopyThrough, Overlay, Union, BooleanOr, NamedContainer, Conflict };
enum class MergeTraceDecision : std::uint8_t { Adopted, Overridden, Unioned, Conflict };

std::string_view merge_trace_policy_name(MergeTracePolicy policy);
std::string_view merge_trace_decision_name(MergeTraceDecision decision);
std::optional<MergeTracePolicy> parse_merge_trace_policy(std::string_view name);
std::optional<MergeTraceDecision> parse_merge_trace_decision(std::string_view name);

struct MergeTraceContributor {
  std::string mod_id;
  std::uint64_t precedence = 0;  // load-order rank, higher wins
  std::uint64_t dag_level = 0;   // the mod's level in the dependency graph

  friend bool operator==(const MergeTraceContributor&, const MergeTraceContributor&) = default;
};

struct MergeTraceEntry {
  std::vector<MergeTraceContributor> contributors;
  MergeTracePolicy policy = MergeTracePolicy::CopyThrough;
  MergeTraceDecision decision = MergeTraceDecision::Adopted;

  friend bool operator==(const MergeTraceEntry&, const MergeTraceEntry&) = default;
};

// Output file -> definition key -> entry, both levels in bytewise key order.
using MergeTraceDefinitions = std::map<std::string, MergeTraceEntry, std::less<>>;
using MergeTrace = std::map<game_path::GamePathBuf, MergeTraceDefinitions, std::less<>>;

// One contributor's share in one traced definition.
struct MergeTraceEdge {
  std::string merged_definition;  // "{file}::{definition key}"
  std::string source_mod;
  MergeTracePolicy policy = MergeTracePolicy::CopyThrough;
  MergeTraceDecision decision = MergeTraceDecision::Adopted;
  std::uint64_t precedence = 0;
  std::uint64_t dag_level = 0;

  friend bool operator==(const MergeTraceEdge&, const MergeTraceEdge&) = default;
};

// One edge per contributor of every entry, file by file and key by key, unsorted.
std::vector<MergeTraceEdge> merge_trace_edges(const MergeTrace& trace);

void to_json(nlohmann::ordered_json& out, const MergeTraceContributor& contributor);
void to_json(nlohmann::ordered_json& out, const MergeTraceEntry& entry);
void to_json(nlohmann::ordered_json& out, const MergeTraceEdge& edge);
// The trace map as one object of objects.
nlohmann::ordered_json merge_trace_json(const MergeTrace& trace);

}  // namespace kelm::model::merge
