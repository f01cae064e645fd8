#include "kelm/merge/kernel/nway_policy/moved_values.h"

#include <algorithm>

namespace kelm::merge::kernel::nway_policy {

namespace {

// Label and key path of a childless node with a value; none for any other node. An AND right
// inside another reads as the outer one: the alternative of a trigger that a mod wrote as an AND
// is held in one more.
std::optional<std::string> place_of(const tree::NormalizedTree& t, tree::NodeId n) {
  if (!t.children(n).empty() || !t.value(n)) return std::nullopt;
  std::string place(t.label(n));
  std::string_view previous;
  for (const std::string_view component : t.key_path(n)) {
    if (component == "AND" && previous == "AND") continue;
    place += '\x1f';
    place += component;
    previous = component;
  }
  return place;
}

}  // namespace

const std::map<std::string, std::vector<tree::NodeId>>& MovedValues::base_places() {
  if (base_places_) return *base_places_;
  base_places_.emplace();
  const tree::NormalizedTree& base = trees_.base();
  for (tree::NodeId n = 0; n < base.size(); ++n)
    if (auto place = place_of(base, n)) (*base_places_)[std::move(*place)].push_back(n);
  return *base_places_;
}

std::optional<tree::NodeId> MovedValues::moved_from(const NWayClassContext& ctx) {
  if (ctx.base || ctx.contributions.empty()) return std::nullopt;
  const ClassContribution& first = ctx.contributions.front();
  const auto place = place_of(*first.tree, first.node);
  if (!place || std::any_of(ctx.contributions.begin() + 1, ctx.contributions.end(),
                            [&](const ClassContribution& k) { return place_of(*k.tree, k.node) != place; }))
    return std::nullopt;
  const auto& places = base_places();
  const auto at = places.find(*place);
  if (at == places.end()) return std::nullopt;
  const tree::NormalizedTree& base = trees_.base();
  std::optional<tree::NodeId> found;
  for (const tree::NodeId b : at->second) {
    const class_mapping::RevisionClass& cls = mapping_.class_at(mapping_.class_of({kBaseRevision, b}));
    bool kept_here = false;
    bool moved = true;
    for (const ClassContribution& k : ctx.contributions) {
      if (k.tree->value(k.node) != base.value(b)) continue;
      kept_here = true;
      moved = moved && !cls.get(k.revision);
    }
    if (!kept_here || !moved) continue;
    if (found) return std::nullopt;
    found = b;
  }
  return found;
}

}  // namespace kelm::merge::kernel::nway_policy
