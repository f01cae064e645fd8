/*
 * Turns the overlap state of runtime definitions into at most one finding per kind and name.
 * Loaded definitions are grouped, and a group is reported when at least one member has a nonzero
 * status and two or more contributors take part. The last member with such a status decides the
 * rule, severity and location, while the evidence lists the whole group. Groups and pairs point
 * into the state's definitions, which must stay in place meanwhile.
 */
#include "kelm/check/rules/runtime_overlap_rule.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/analysis/definition_groups.h"
#include "kelm/game/eu4/analysis/rule_findings.h"

namespace kelm::game::eu4::analysis {

using check::runtime::OverlapStatus;
using check::runtime::RuntimeDefinition;
using check::runtime::RuntimeOverlapState;

namespace {

struct StatusFinding {
  std::string_view rule_id;
  std::string_view message;
  FindingChannel channel;
  Severity severity;
  float confidence;
};

// Every status other than 1 and 2 is treated as a change of target, the strict error. Zero does
// not get here, because overlap_statuses drops it. The static objects keep the returned reference
// valid.
const StatusFinding& finding_for(OverlapStatus status) {
  static const StatusFinding kBaseEquivalent{"mergeable-overlap", "base game-equivalent override can be cleaned up",
                                             FindingChannel::Advisory, Severity::Info, 0.9F};
  static const StatusFinding kMergeable{"mergeable-overlap", "cross-mod overlapping definition can be auto-merged",
                                        FindingChannel::Advisory, Severity::Info, 0.8F};
  static const StatusFinding kTargetChange{"cross-mod-overshadow",
                                           "cross-mod overlapping definition changes resolution target",
                                           FindingChannel::Strict, Severity::Error, 1.0F};
  if (status == 1) return kBaseEquivalent;
  if (status == 2) return kMergeable;
  return kTargetChange;
}

}  // namespace

// The group's order is kept, so the last pair belongs to the last definition that has a status.
std::vector<std::pair<const RuntimeDefinition*, OverlapStatus>> overlap_statuses(
    std::span<const RuntimeDefinition* const> group, const RuntimeOverlapState& state) {
  std::vector<std::pair<const RuntimeDefinition*, OverlapStatus>> kept;
  for (const auto* d : group)
    if (const auto status = state.status_of(d->id); status != 0) kept.emplace_back(d, status);
  return kept;
}

// Each location reads contributor:path:line:column.
std::vector<std::string> runtime_definition_locations(std::span<const RuntimeDefinition* const> group) {
  std::vector<std::string> locations;
  locations.reserve(group.size());
  for (const auto* d : group) locations.push_back(fmt::format("{}:{}:{}:{}", d->contributor, d->path, d->line, d->column));
  return locations;
}

std::vector<model::analysis::Finding> collect_runtime_overlap_findings(const RuntimeOverlapState& state) {
  // The map is unordered, so the findings come in no fixed order.
  std::unordered_map<DefinitionGroupKey, std::vector<const RuntimeDefinition*>, DefinitionGroupKeyHash> groups;
  // A definition the game never reads is no side of an overlap, nor evidence of one.
  for (const auto& d : state.definitions)
    if (d.loaded) groups[DefinitionGroupKey{d.kind, d.name}].push_back(&d);

  std::vector<model::analysis::Finding> findings;
  for (const auto& [key, group] : groups) {
    const auto kept = overlap_statuses(group, state);
    if (kept.empty()) continue;
    // Contributors are counted over the whole group: one definition with a status and another
    // contributor's without are enough for a finding.
    std::unordered_set<std::string_view> contributors;
    for (const auto* d : group) contributors.insert(d->contributor);
    if (contributors.size() < 2) continue;

    const auto& [last, status] = kept.back();
    const auto& shape = finding_for(status);
    auto finding = make_rule_finding(
        shape.rule_id, fmt::format("{}: {} {}", shape.message, model::semantic::symbol_kind_text(key.kind), key.name),
        FindingSite{last->contributor, last->path, last->line, last->column},
        fmt::format("{}", fmt::join(runtime_definition_locations(group), "; ")), shape.channel, shape.severity,
        shape.confidence);
    findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace kelm::game::eu4::analysis
