/*
 * Finds the mod files that name any of a given set of cultures, by two routes. Each mod's semantic
 * index yields mod and path pairs directly, while the base snapshot yields only paths, which are
 * then paired with the mods that contribute a file at the same path. One matcher decides for both
 * routes what counts as naming a culture, and the pairs are returned per culture or merged into
 * one set.
 */
#include "kelm/merge/transform/culture/adapt/culture_references_to.h"

#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/cultures/culture_references.h"

namespace kelm::merge::transform::culture::adapt {

namespace {

// Borrows the map and returns pointers to its keys, so the map must outlive both the matcher and
// its results.
struct CultureNameMatcher {
  const std::map<std::string, std::string>& cultures;

  // The culture a value names, if it is one of the cultures.
  const std::string* named(std::string_view value) const {
    const auto found = cultures.find(std::string(value));
    return found == cultures.end() ? nullptr : &found->first;
  }
  const std::string* reference_names(std::string_view kind, std::string_view value) const {
    return kind == game::eu4::cultures::kCultureReferenceKind ? named(value) : nullptr;
  }
  const std::string* assignment_names(std::string_view key, std::string_view value) const {
    // A substring test: primary_culture = x and culture_group = x both count when x is one of the
    // cultures, but religion = x does not.
    return key.find("culture") != std::string_view::npos ? named(value) : nullptr;
  }
};

// Nothing is excluded from the inputs; what a mod contributes is selected, the base game's own
// files and the merge base's copies are not.
bool is_selected_contribution(const kelm::input::resolve::InventoryContributor& contribution) {
  return !contribution.is_base_game && !contribution.is_merge_base;
}

// Base-game path -> the cultures it names.
std::map<std::string, std::set<std::string>> base_paths_naming(const kelm::input::resolve::InputInventory& inputs,
                                                               const CultureNameMatcher& matcher) {
  namespace snapshot = game::eu4::base::snapshot;
  std::map<std::string, std::set<std::string>> paths;
  // Dereferences the base snapshot without a check, so the caller has to rule out a missing one
  // first.
  snapshot::for_each_resource_reference(*inputs.base_snapshot, [&](const snapshot::BaseResourceReference& reference) {
    if (const auto* name = matcher.reference_names(reference.kind.view(), reference.value.view()))
      paths[std::string(reference.path.view())].insert(*name);
  });
  snapshot::for_each_reference_and_assignment(
      *inputs.base_snapshot, [](const snapshot::BaseSymbolReference&) {},
      [&](const snapshot::BaseScalarAssignment& assignment) {
        if (const auto* name = matcher.assignment_names(assignment.key.view(), assignment.value.view()))
          paths[std::string(assignment.path.view())].insert(*name);
      });
  return paths;
}

}  // namespace

std::map<std::string, CultureReferencePairs> culture_references_by_culture(
    const kelm::input::resolve::InputInventory& inputs, const std::map<std::string, std::string>& cultures) {
  std::map<std::string, CultureReferencePairs> found;
  if (cultures.empty()) return found;
  const CultureNameMatcher matcher{cultures};
  for (const auto& snapshot : inputs.mod_snapshots) {
    // A mod may have no snapshot, in which case its index adds nothing.
    if (!snapshot) continue;
    const auto& index = snapshot->semantic_index;
    for (const auto& reference : index.resource_references)
      if (const auto* name = matcher.reference_names(reference.kind.view(), reference.value.view()))
        found[*name].emplace(reference.mod_id.view(), reference.path.view());
    for (const auto& assignment : index.scalar_assignments)
      if (const auto* name = matcher.assignment_names(assignment.key.view(), assignment.value.view()))
        found[*name].emplace(assignment.mod_id.view(), assignment.path.view());
  }
  // Without a base snapshot the pairs from the mod indexes are the whole answer.
  if (!inputs.base_snapshot) return found;
  // A mod's file is counted here because the base game's file at its path names the culture; the
  // mod's own text is not consulted.
  for (const auto& [path, names] : base_paths_naming(inputs, matcher)) {
    const auto contributions = inputs.documents.find(path);
    if (contributions == inputs.documents.end()) continue;
    for (const auto& contribution : contributions->second) {
      if (!is_selected_contribution(contribution)) continue;
      for (const auto& name : names) found[name].emplace(contribution.contributor, path);
    }
  }
  return found;
}

CultureReferencePairs culture_references_to(const kelm::input::resolve::InputInventory& inputs,
                                            const std::map<std::string, std::string>& cultures) {
  CultureReferencePairs found;
  // Moves the pairs out of the temporary sets, so a file that names two of the cultures appears
  // once.
  for (auto& [name, pairs] : culture_references_by_culture(inputs, cultures)) found.merge(pairs);
  return found;
}

}  // namespace kelm::merge::transform::culture::adapt
