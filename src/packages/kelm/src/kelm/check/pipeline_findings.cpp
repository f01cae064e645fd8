/*
 * Turns version and dependency records into advisory findings, and searches the inventory for
 * duplicate definitions and for paths that collide by letter case. For duplicates,
 * namespace_conflict_findings indexes the merge keys of each family and sibling_duplicate consults
 * the dependency graph to drop mods that another definer builds on. Its evidence text starts with
 * `key=`, which reports_overlap_key reads back and compares with the names overlap_names cuts out
 * of message texts, so changing either text format affects that matching. The functions keep no
 * state between calls.
 */
#include "kelm/check/pipeline_findings.h"

#include <array>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/check/overlap/merge_keys.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/util/white_space.h"

namespace kelm::check {
namespace {

using model::analysis::FindingChannel;
using model::analysis::Severity;

// The first mod with this id wins; an unknown id gives none, which leaves the finding's
// source_file unset.
std::optional<std::filesystem::path> descriptor_path_of(std::span<const input::resolve::ResolvedMod> mods,
                                                        std::string_view mod_id) {
  for (const auto& mod : mods)
    if (mod.steam_id_text == mod_id) return mod.descriptor_path;
  return std::nullopt;
}

// Fills the fields these findings have in common; callers add the mod, path and evidence that
// apply.
Finding advisory(std::string rule_id, std::string message, Severity severity, float confidence) {
  Finding f;
  f.rule_id = std::move(rule_id);
  f.message = std::move(message);
  f.channel = FindingChannel::Advisory;
  f.severity = severity;
  f.confidence = confidence;
  return f;
}

// Every mod reachable from `mod` through declared dependencies.
std::unordered_set<std::string> dependency_closure(const merge::planning::dag::ModDag& dag, const std::string& mod) {
  // Depth-first walk with an explicit stack. A mod is pushed only when first inserted, so a
  // dependency cycle ends. The starting mod is not inserted at the outset and appears in its own
  // closure only when a cycle leads back to it.
  std::unordered_set<std::string> closure;
  std::vector<std::string> stack{mod};
  while (!stack.empty()) {
    const auto current = std::move(stack.back());
    stack.pop_back();
    for (const auto& dependency : dag.dependencies_of(current))
      if (closure.insert(dependency).second) stack.push_back(dependency);
  }
  return closure;
}

// Drops each definer that another definer depends on, and reports when at least two remain. If A,
// B and C define the key and B depends on A, then A is dropped and B and C are reported; if only A
// and B define it, B alone remains and there is no finding.
std::optional<Finding> sibling_duplicate(const merge::overlap::OverlapEntry& entry,
                                         const merge::planning::dag::ModDag& dag) {
  std::vector<const merge::overlap::DefinitionSite*> distinct;
  std::set<std::string_view> seen;
  // The first site of each mod stands for it, so a mod that defines the key in several files
  // counts once and is shown with one path.
  for (const auto& site : entry.sites)
    if (!site.is_base_game && seen.insert(site.mod_id).second) distinct.push_back(&site);
  if (distinct.size() < 2) return std::nullopt;

  std::vector<std::unordered_set<std::string>> closures;
  for (const auto* site : distinct) closures.push_back(dependency_closure(dag, site->mod_id));
  std::vector<const merge::overlap::DefinitionSite*> siblings;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    bool depended_on = false;
    // A mod is not tested against its own closure, since a cycle could have put it there. Two mods
    // that depend on each other are both dropped.
    for (std::size_t j = 0; j < distinct.size() && !depended_on; ++j)
      depended_on = j != i && closures[j].contains(distinct[i]->mod_id);
    if (!depended_on) siblings.push_back(distinct[i]);
  }
  if (siblings.size() < 2) return std::nullopt;

  std::vector<std::string> rendered;
  for (const auto* site : siblings) rendered.push_back(fmt::format("{}:{}", site->mod_id, site->game_path));
  auto f = advisory("cross-file-duplicate-symbol", fmt::format("duplicate key is defined by {} sibling mods", siblings.size()),
                    Severity::Warning, 0.9F);
  f.evidence = fmt::format("key={}; mods=[{}]", entry.key, fmt::join(rendered, ", "));
  // A finding holds one mod and path, so the first sibling is used; the evidence names them all.
  f.mod_id = siblings.front()->mod_id;
  f.path = siblings.front()->game_path;
  return f;
}

}  // namespace

std::vector<Finding> version_mismatch_findings(std::span<const model::merge::VersionMismatchFinding> records,
                                               std::span<const input::resolve::ResolvedMod> mods) {
  std::vector<Finding> findings;
  for (const auto& record : records) {
    auto f = advisory("mod-version-mismatch", record.message, record.severity, 0.8F);
    f.mod_id = record.mod_id;
    f.source_file = descriptor_path_of(mods, record.mod_id);
    f.evidence = fmt::format("tag={} supported_version={} game_version={}", record.tag, record.supported_version,
                             record.game_version);
    findings.push_back(std::move(f));
  }
  return findings;
}

std::vector<Finding> unused_dependency_findings(std::span<const model::merge::DepMisuseFinding> records,
                                                std::span<const input::resolve::ResolvedMod> mods) {
  std::vector<Finding> findings;
  for (const auto& record : records) {
    auto f = advisory("unused-mod-dependency",
                      fmt::format("descriptor.mod dependencies misuse suspected: {} declares {} without semantic references",
                                  record.mod_id, record.suspicious_dep_id),
                      Severity::Warning, 0.8F);
    f.mod_id = record.mod_id;
    f.source_file = descriptor_path_of(mods, record.mod_id);
    f.evidence = fmt::format("dep_id={} dep_display_name={} semantic_refs_to_dep={} false_remove_count={}",
                             record.suspicious_dep_id, record.suspicious_dep_display_name,
                             record.evidence.semantic_refs_to_dep, record.evidence.false_remove_count);
    findings.push_back(std::move(f));
  }
  return findings;
}

std::vector<Finding> namespace_conflict_findings(const input::resolve::InventoryDocuments& documents,
                                                 const merge::planning::dag::ModDag& dag) {
  const auto& registry = game::eu4::content::families::eu4();
  // Grouping covers the whole inventory once, and both families below look their files up in the
  // result.
  const auto groups = merge::overlap::group_files_by_family(documents, registry);
  std::vector<Finding> findings;
  for (const std::string_view family_id : {"common/scripted_effects", "common/scripted_triggers"}) {
    const auto files = groups.find(std::string(family_id));
    if (files == groups.end()) continue;
    const auto* descriptor = game::eu4::content::families::eu4_content_family_for_root_family(family_id);
    // Without a merge key source there is no rule for what a definition's key is, so the family is
    // skipped.
    if (descriptor == nullptr || !descriptor->merge_key_source) continue;
    const auto index = merge::overlap::index_merge_keys(family_id, *descriptor->merge_key_source, files->second);
    for (const auto& entry : merge::overlap::collect_overlapping_keys(index))
      if (auto f = sibling_duplicate(entry, dag)) findings.push_back(std::move(*f));
  }
  return findings;
}

std::optional<std::string> overlap_name(std::string_view message) {
  // Searches from the end, so colons earlier in the message do no harm. From `overlap:
  // scripted_effect add_gold` the tail is `scripted_effect add_gold`; the text after its first
  // space, `add_gold`, is the name. A tail of one word has a kind but no name and gives none.
  const auto colon = message.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto tail = util::trim_unicode_white_space(message.substr(colon + 1));
  const auto space = tail.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto name = util::trim_unicode_white_space(tail.substr(space));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::unordered_set<std::string> overlap_names(std::span<const Finding> findings) {
  std::unordered_set<std::string> names;
  for (const auto& f : findings) {
    if (f.rule_id != "mergeable-overlap" && f.rule_id != "cross-mod-overshadow") continue;
    if (auto name = overlap_name(f.message)) names.insert(std::move(*name));
  }
  return names;
}

bool reports_overlap_key(const Finding& finding, const std::unordered_set<std::string>& names) {
  if (!finding.evidence || !finding.evidence->starts_with("key=")) return false;
  // The 4 is the length of `key=`. Evidence `key=add_gold; mods=[1:a, 2:b]` leaves `add_gold`;
  // without a `;` find returns npos and substr keeps the whole rest.
  std::string_view rest = std::string_view(*finding.evidence).substr(4);
  rest = rest.substr(0, rest.find(';'));
  return names.contains(std::string(util::trim_unicode_white_space(rest)));
}

// Gives one finding per group of colliding paths, not one per pair. If mod 1 ships
// `common/Ideas/a.txt` and mod 2 `common/ideas/a.txt`, the evidence lists both paths, each
// followed by its contributors in brackets.
std::vector<Finding> case_only_path_findings(const input::resolve::InventoryDocuments& documents) {
  std::vector<model::game_path::GamePath> paths;
  paths.reserve(documents.size());
  for (const auto& [path, entries] : documents)
    if (auto game_path = model::game_path::GamePath::parse(path)) paths.push_back(*game_path);

  std::vector<Finding> findings;
  for (const auto& group : model::game_path::case_only_path_collisions(paths)) {
    std::vector<std::string> items;
    for (const auto& path : group) {
      std::vector<std::string_view> mods;
      // `at` throws for a path that is not an inventory key, so the collision groups must keep the
      // inventory's exact spelling.
      for (const auto& entry : documents.at(path)) mods.push_back(entry.contributor);
      items.push_back(fmt::format("{} [{}]", path, fmt::join(mods, ", ")));
    }
    auto f = advisory("case-only-path-collision",
                      fmt::format("{} game paths differ only in letter case; a case-insensitive filesystem keeps only one",
                                  group.size()),
                      Severity::Warning, 1.0F);
    f.path = group.front();
    // The finding names the last contributor in the list of the group's first path, the same path
    // that f.path shows.
    if (const auto& first = documents.at(group.front()); !first.empty()) f.mod_id = first.back().contributor;
    f.evidence = fmt::format("{}", fmt::join(items, "; "));
    findings.push_back(std::move(f));
  }
  return findings;
}

}  // namespace kelm::check
