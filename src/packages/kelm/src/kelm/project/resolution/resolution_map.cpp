/*
 * Turns the project's resolution entries into lookup tables and answers which decision applies to
 * a conflict. Each entry is checked for a valid mix of selector and action, then stored by
 * conflict id, by file, as a priority boost for a mod, or as a pattern rule. Lookups go from the
 * most exact table to the least and read the map without changing it.
 */
#include "kelm/project/resolution/resolution_map.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm/platform/hash/blake3.h"
#include "kelm/util/assert.h"

namespace kelm::project {
namespace {

using Kind = ResolutionDecision::Kind;

// The checks of one entry in order; nothing when the entry is valid.
std::optional<std::string> entry_problem(const ResolutionEntry& e) {
  // Counts fields that are set, whatever they hold: an empty string still counts as a selector.
  const int selectors = e.file.has_value() + e.conflict_id.has_value() + e.mod.has_value() + e.match.has_value();
  if (selectors != 1) return "exactly one selector (file, conflict_id, mod, match) must be set";
  // An unset optional does not equal false, so this refuses an explicit `false` and lets a missing
  // field through.
  if (e.keep_existing == false) return "keep_existing must be true when set";
  // `priority_boost` is left out of the count because it belongs to the mod selector alone and is
  // checked apart.
  const int actions = e.prefer_mod.has_value() + e.prefer_candidate.has_value() + e.use_file.has_value() +
                      e.keep_existing.has_value() + e.handler.has_value() + e.policy.has_value();
  if (e.mod) {
    if (!e.priority_boost) return "mod selector requires priority_boost action";
    if (actions != 0)
      return "priority_boost cannot be combined with prefer_mod, prefer_candidate, use_file, keep_existing, handler, "
             "or policy";
    return std::nullopt;
  }
  if (e.priority_boost) return "priority_boost requires mod selector";
  // These pairings are tested before the action count, so a file entry with both handler and
  // prefer_mod gets the handler message, not the general one.
  if (e.handler && !e.match) return "handler action requires match selector";
  if (e.policy && !e.file && !e.match) return "policy action requires file selector or match selector";
  if (e.prefer_candidate) {
    if (!e.conflict_id) return "prefer_candidate requires an exact conflict_id selector";
    if (*e.prefer_candidate < 1) return "prefer_candidate is one-based and must be at least 1";
  }
  if (actions != 1)
    return "exactly one action (prefer_mod, prefer_candidate, use_file, keep_existing, handler, policy) must be set";
  if (e.keep_existing && !e.file) return "keep_existing action requires file selector";
  return std::nullopt;
}

// Relies on `entry_problem` having left exactly one action, so the order of the tests does not
// matter. Policy entries carry no decision and must be handled before this call.
ResolutionDecision decision_of(const ResolutionEntry& e) {
  // Candidate 1 in the project file becomes index 0; the earlier check for at least 1 keeps this
  // unsigned subtraction from wrapping.
  if (e.prefer_candidate) return {Kind::PreferCandidate, {}, *e.prefer_candidate - 1};
  if (e.prefer_mod) return {Kind::PreferMod, *e.prefer_mod, 0};
  if (e.use_file) return {Kind::UseFile, e.use_file->string(), 0};
  if (e.handler) return {Kind::Handler, *e.handler, 0};
  KELM_ASSERT(e.keep_existing.has_value(), "validated non-policy resolution has a decision");
  return {Kind::KeepExisting, {}, 0};
}

}  // namespace

std::string resolution_entry_error(std::size_t index, std::string_view message) {
  return fmt::format("invalid [[resolutions]] entry {}: {}", index + 1, message);
}

std::expected<ResolutionMap, std::string> ResolutionMap::from_entries(std::span<const ResolutionEntry> entries) {
  ResolutionMap map;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ResolutionEntry& e = entries[i];
    const auto fail = [i](std::string_view message) { return std::unexpected(resolution_entry_error(i, message)); };
    if (const auto problem = entry_problem(e)) return fail(*problem);
    if (e.mod) {
      KELM_ASSERT(e.priority_boost.has_value(), "validated mod resolution has priority_boost");
      // For a repeated mod, conflict id or file the later entry replaces the earlier one. Pattern
      // rules work the other way: they are appended, and the first match wins.
      map.mod_priority_boost.insert_or_assign(*e.mod, *e.priority_boost);
      continue;
    }
    // A policy entry is checked, including its pattern, but adds nothing to the map.
    if (e.policy) {
      if (e.match) {
        auto pattern = parse_match_dsl(*e.match);
        if (!pattern) return fail(pattern.error());
        if (pattern->address) return fail("policy action does not support address-constrained match selectors");
      }
      continue;
    }
    ResolutionDecision decision = decision_of(e);
    if (e.conflict_id) {
      map.by_conflict_id.insert_or_assign(*e.conflict_id, std::move(decision));
    } else if (e.file) {
      map.by_file.insert_or_assign(std::string(e.file->as_str()), std::move(decision));
    } else {
      // Only the match selector is left here, so `e.match` is set. Its source text is stored
      // beside the matchers for `rules_matching_no_path` to print.
      auto pattern = parse_match_dsl(*e.match);
      if (!pattern) return fail(pattern.error());
      map.pattern_rules.push_back({std::move(decision), *e.match, std::move(pattern->file), std::move(pattern->address)});
    }
  }
  return map;
}

std::optional<ResolutionDecision> ResolutionMap::lookup(std::string_view file, std::string_view conflict_id,
                                                        std::string_view address) const {
  const std::string_view files[] = {file};
  return lookup_paths(files, conflict_id, address);
}

std::optional<ResolutionDecision> ResolutionMap::lookup_paths(std::span<const std::string_view> files,
                                                              std::string_view conflict_id,
                                                              std::string_view address) const {
  if (const auto it = by_conflict_id.find(conflict_id); it != by_conflict_id.end()) return it->second;
  // The order of the paths decides: a file rule for the first path beats one for the second.
  for (const std::string_view file : files)
    if (const auto it = by_file.find(file); it != by_file.end()) return it->second;
  for (const PatternRule& rule : pattern_rules) {
    if (std::ranges::none_of(files, [&](std::string_view file) { return rule.file.is_match(file); })) continue;
    // With an empty address even a rule whose address side is `*` is passed over. A rule that
    // fails on its address does not end the search; the next one is tried.
    if (!rule.address || (!address.empty() && rule.address->is_match(address))) return rule.decision;
  }
  return std::nullopt;
}

// Looks at file sides alone, so a rule whose address side fits nothing is not listed. File rules
// come first, sorted by path, then patterns in rule order.
std::vector<std::string> ResolutionMap::rules_matching_no_path(std::span<const std::string> paths) const {
  std::vector<std::string> out;
  for (const auto& [file, decision] : by_file)
    if (std::ranges::find(paths, file) == paths.end()) out.push_back(fmt::format("file `{}`", file));
  for (const PatternRule& rule : pattern_rules)
    if (std::ranges::none_of(paths, [&](const std::string& path) { return rule.file.is_match(path); }))
      out.push_back(fmt::format("match `{}`", rule.pattern));
  return out;
}

std::string compute_conflict_id(std::string_view a, std::string_view b, std::string_view c) {
  std::string joined;
  joined.reserve(a.size() + b.size() + c.size() + 2);
  // The separators keep the borders between the texts: `ab`,`c` and `a`,`bc` would otherwise join
  // to the same `abc` and share an id.
  joined.append(a).push_back('\0');
  joined.append(b).push_back('\0');
  joined.append(c);
  return platform::hash::blake3_hex(joined).substr(0, 8);
}

}  // namespace kelm::project
