/*
 * Turns a merge trace into its two outward shapes: a flat list of edges and ordered JSON. Both
 * walk the nested maps in key order, so equal traces give equal output. Policies and decisions
 * leave as the fixed names in two tables, and the parse functions search those tables to get the
 * enum back.
 */
#include "kelm/model/merge/merge_trace.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kelm::model::merge {
namespace {

// Each position is the enumerator's numeric value, so a new or moved enumerator needs the same
// change here.
constexpr std::array<std::string_view, 6> kPolicyNames{"copy_through", "overlay", "union",
                                                       "boolean_or", "named_container", "conflict"};
constexpr std::array<std::string_view, 4> kDecisionNames{"adopted", "overridden", "unioned", "conflict"};

// An exact, case-sensitive match gives its index as the enum value: "union" sits at 2, which is
// MergeTracePolicy::Union. Other text gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<Enum>(i);
  return std::nullopt;
}

}  // namespace

// The index is unchecked, so the value must be one of the declared enumerators.
std::string_view merge_trace_policy_name(MergeTracePolicy policy) {
  return kPolicyNames[static_cast<std::size_t>(policy)];
}
std::string_view merge_trace_decision_name(MergeTraceDecision decision) {
  return kDecisionNames[static_cast<std::size_t>(decision)];
}
std::optional<MergeTracePolicy> parse_merge_trace_policy(std::string_view name) {
  return find_name<MergeTracePolicy>(kPolicyNames, name);
}
std::optional<MergeTraceDecision> parse_merge_trace_decision(std::string_view name) {
  return find_name<MergeTraceDecision>(kDecisionNames, name);
}

std::vector<MergeTraceEdge> merge_trace_edges(const MergeTrace& trace) {
  std::vector<MergeTraceEdge> edges;
  for (const auto& [file, definitions] : trace) {
    for (const auto& [key, entry] : definitions) {
      const std::string merged = std::string(file.as_str()) + "::" + key;
      // Two contributors give two edges with the same merged name, policy and decision; an entry
      // without contributors leaves no edge.
      for (const auto& contributor : entry.contributors)
        edges.push_back({merged, contributor.mod_id, entry.policy, entry.decision, contributor.precedence,
                         contributor.dag_level});
    }
  }
  return edges;
}

void to_json(nlohmann::ordered_json& out, const MergeTraceContributor& contributor) {
  out = nlohmann::ordered_json::object();
  out["mod_id"] = contributor.mod_id;
  out["precedence"] = contributor.precedence;
  out["dag_level"] = contributor.dag_level;
}

void to_json(nlohmann::ordered_json& out, const MergeTraceEntry& entry) {
  out = nlohmann::ordered_json::object();
  // Filled before "policy" is added, because ordered_json keeps members in a vector and a new key
  // may move them, leaving this reference dangling.
  auto& contributors = out["contributors"] = nlohmann::ordered_json::array();
  for (const auto& contributor : entry.contributors) contributors.push_back(contributor);
  out["policy"] = merge_trace_policy_name(entry.policy);
  out["decision"] = merge_trace_decision_name(entry.decision);
}

void to_json(nlohmann::ordered_json& out, const MergeTraceEdge& edge) {
  out = nlohmann::ordered_json::object();
  out["merged_definition"] = edge.merged_definition;
  out["source_mod"] = edge.source_mod;
  out["policy"] = merge_trace_policy_name(edge.policy);
  out["decision"] = merge_trace_decision_name(edge.decision);
  out["precedence"] = edge.precedence;
  out["dag_level"] = edge.dag_level;
}

nlohmann::ordered_json merge_trace_json(const MergeTrace& trace) {
  auto out = nlohmann::ordered_json::object();
  for (const auto& [file, definitions] : trace) {
    // The reference serves only this file's keys; the next file's insertion may invalidate it.
    auto& by_key = out[file.str()] = nlohmann::ordered_json::object();
    for (const auto& [key, entry] : definitions) by_key[key] = entry;
  }
  return out;
}

}  // namespace kelm::model::merge
