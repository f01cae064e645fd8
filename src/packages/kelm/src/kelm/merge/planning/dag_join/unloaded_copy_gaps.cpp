#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "kelm/merge/backend/conflict_fallback.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::planning::dag_join {
namespace {

namespace content = game::eu4::content;
using game::eu4::script::parser::AstValue;

// The blocks of a mission series that are not missions.
constexpr std::array<std::string_view, 2> kSeriesFields = {"potential", "potential_on_load"};

// Where a family's definitions stand inside a top-level block: decisions in their containers,
// missions in their series; elsewhere the top-level definitions are all.
enum class Nesting : std::uint8_t { None, Decisions, Missions };

Nesting nesting_of(const content::ContentFamilyDescriptor* family) {
  if (family == nullptr) return Nesting::None;
  if (family->merge_key_source && std::holds_alternative<content::key_source::ContainerChildKey>(*family->merge_key_source))
    return Nesting::Decisions;
  return family->id.as_str() == "missions" ? Nesting::Missions : Nesting::None;
}

bool is_definition(const Statement& statement) { return statement.is_assignment() && statement.value().is_block(); }

bool is_decision_container(const Statement& statement) {
  return is_definition(statement) &&
         std::ranges::find(content::key_source::kDecisionContainers, statement.key()) !=
             content::key_source::kDecisionContainers.end();
}

bool is_mission(const Statement& statement) {
  return is_definition(statement) && std::ranges::find(kSeriesFields, statement.key()) == kSeriesFields.end();
}

// The definitions of one file by name, top level and nested, each with where it stands.
class DefinitionSites {
 public:
  struct Site {
    std::size_t top = 0;                  // index of the top-level statement
    std::optional<std::size_t> child;     // index inside it, for a nested definition
    std::string container;                // the name of the block that holds a nested definition
  };

  DefinitionSites(const content::ContentFamilyDescriptor* family, std::span<const Statement> statements)
      : nesting_(nesting_of(family)) {
    const auto label_of =
        family != nullptr ? backend::definition_labeler(family->merge_policies) : backend::DefinitionLabeler{};
    for (std::size_t top = 0; top < statements.size(); ++top) {
      const Statement& statement = statements[top];
      if (nesting_ == Nesting::Decisions) {
        if (is_decision_container(statement)) add_children(statement, top, std::string(statement.key()), is_definition);
        continue;
      }
      if (!is_definition(statement)) continue;
      std::string name = label_of ? label_of(statement).value_or(std::string(statement.key())) : std::string(statement.key());
      if (nesting_ == Nesting::Missions) add_children(statement, top, name, is_mission);
      add(std::move(name), {top, std::nullopt, {}});
    }
  }

  // Each definition the file gives, in file order.
  const std::vector<std::pair<std::string, Site>>& ordered() const { return ordered_; }
  bool has(std::string_view name) const { return places_.contains(name); }
  bool unique(std::string_view name) const { return count(name) == 1; }
  std::size_t count(std::string_view name) const {
    const auto found = places_.find(name);
    return found == places_.end() ? 0 : found->second.size();
  }
  // The places in `ordered()` of each definition of the name.
  std::span<const std::size_t> places(std::string_view name) const {
    const auto found = places_.find(name);
    return found == places_.end() ? std::span<const std::size_t>{} : std::span<const std::size_t>(found->second);
  }
  const Site* find(std::string_view name) const {
    const auto found = places_.find(name);
    return found == places_.end() ? nullptr : &ordered_[found->second.front()].second;
  }
  // Whether a site is one the merge decides conflicts by as a whole: a mission series, not its
  // missions; a decision, not its container.
  bool whole(const Site& site) const { return nesting_ == Nesting::Decisions || !site.child; }
  // Whether a site is the smallest unit whose version the merge takes: a mission, not its series.
  bool smallest(const Site& site) const { return nesting_ != Nesting::Missions || site.child; }

 private:
  template <typename Keep>
  void add_children(const Statement& block, std::size_t top, const std::string& container, Keep keep) {
    const auto items = block.value().items();
    for (std::size_t child = 0; child < items.size(); ++child)
      if (keep(items[child])) add(container + "/" + std::string(items[child].key()), {top, child, container});
  }

  void add(std::string name, Site site) {
    places_[name].push_back(ordered_.size());
    ordered_.emplace_back(std::move(name), std::move(site));
  }

  Nesting nesting_;
  std::vector<std::pair<std::string, Site>> ordered_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> places_;
};

const Statement& statement_at(std::span<const Statement> statements, const DefinitionSites::Site& site) {
  const Statement& top = statements[site.top];
  return site.child ? top.value().items()[*site.child] : top;
}

// Inserts `additions` (position, statement) into `list`, each before the element at its
// position, those of one position in the order given.
void insert_at(std::vector<Statement>& list, std::vector<std::pair<std::size_t, Statement>> additions) {
  std::ranges::stable_sort(additions, {}, &std::pair<std::size_t, Statement>::first);
  std::vector<Statement> out;
  out.reserve(list.size() + additions.size());
  auto next = additions.begin();
  for (std::size_t i = 0; i <= list.size(); ++i) {
    for (; next != additions.end() && next->first == i; ++next) out.push_back(std::move(next->second));
    if (i < list.size()) out.push_back(std::move(list[i]));
  }
  list = std::move(out);
}

Statement with_items(const Statement& block, std::vector<Statement> items) {
  return Statement::assignment(block.key(), block.key_span(), AstValue::block(std::move(items), block.value().span()),
                               block.span());
}

// Removes the definitions at `places` (indices into `sites.ordered()`) from `copy`.
void remove_sites(const DefinitionSites& sites, std::span<const std::size_t> places, std::vector<Statement>& copy) {
  std::set<std::size_t> tops;
  std::map<std::size_t, std::set<std::size_t>> children;  // by top-level statement
  for (const std::size_t place : places) {
    const auto& site = sites.ordered()[place].second;
    if (site.child) children[site.top].insert(*site.child);
    else tops.insert(site.top);
  }
  for (const auto& [top, dropped] : children) {
    if (tops.contains(top)) continue;
    std::vector<Statement> items;
    const auto old = copy[top].value().items();
    for (std::size_t i = 0; i < old.size(); ++i)
      if (!dropped.contains(i)) items.push_back(old[i]);
    copy[top] = with_items(copy[top], std::move(items));
  }
  std::vector<Statement> kept;
  kept.reserve(copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i)
    if (!tops.contains(i)) kept.push_back(std::move(copy[i]));
  copy = std::move(kept);
}

bool prefers(const ModPreferred& preferred, std::string_view mod, std::string_view definition) {
  return preferred && preferred(mod, definition);
}

// The base game's definitions that the loaded copy keeps and the copy lacks, each name once.
std::vector<std::string> missing_definitions(const DefinitionSites& in_base, const DefinitionSites& in_loaded,
                                             const DefinitionSites& in_copy, const UnloadedCopy& roles, Nesting nesting) {
  std::vector<std::string> out;
  for (const auto& [name, site] : in_base.ordered()) {
    if (in_copy.has(name) || !in_loaded.has(name) || std::ranges::find(out, name) != out.end()) continue;
    if (site.child && !in_copy.has(site.container) && nesting == Nesting::Missions) continue;
    if (prefers(roles.preferred, roles.mod, name)) continue;
    out.push_back(name);
  }
  return out;
}

// The copy's definitions of a name it holds more often than the loaded copy, where the playset
// loads the name: all but as many as the loaded copy holds, those that read as one of the loaded
// copy's kept first.
void plan_left_out(const DefinitionSites& in_copy, std::span<const Statement> copy, const DefinitionSites& in_loaded,
                   std::span<const Statement> loaded, const UnloadedCopy& roles, CopyMending& out) {
  // Without a folder whose names are one namespace (a file whose name means something to the
  // game, a history file) nothing tells a repeated key from a definition.
  if (!roles.elsewhere) return;
  std::set<std::string_view> seen;
  for (const auto& [name, site] : in_copy.ordered()) {
    if (!in_copy.whole(site) || !seen.insert(name).second) continue;
    const std::size_t held = in_copy.count(name);
    const std::size_t loads = in_loaded.count(name);
    if (held <= loads) continue;
    if (loads == 0 && !roles.elsewhere(name)) continue;
    if (prefers(roles.preferred, roles.mod, name)) {
      if (loads == 0) out.kept_by_entry.emplace_back(name);
      continue;
    }
    const auto places = in_copy.places(name);
    const auto reads_as_loaded = [&](std::size_t place) {
      const Statement& mine = statement_at(copy, in_copy.ordered()[place].second);
      return std::ranges::any_of(in_loaded.places(name), [&](std::size_t other) {
        return game::eu4::script::parser::reads_the_same(mine, statement_at(loaded, in_loaded.ordered()[other].second));
      });
    };
    std::vector<std::size_t> keep;
    for (const std::size_t place : places)
      if (keep.size() < loads && reads_as_loaded(place)) keep.push_back(place);
    for (const std::size_t place : places)
      if (keep.size() < loads && std::ranges::find(keep, place) == keep.end()) keep.push_back(place);
    for (const std::size_t place : places)
      if (std::ranges::find(keep, place) == keep.end()) out.dropped.push_back(place);
    out.left_out.emplace_back(name);
  }
}

// The definitions an older copy has in another version than the base game where the loaded copy
// keeps the base game's; those an entry gives the loaded copy's mod go back to the base game's.
void plan_other_versions(const DefinitionSites& in_base, std::span<const Statement> base,
                         const DefinitionSites& in_copy, std::span<const Statement> copy,
                         const DefinitionSites& in_loaded, std::span<const Statement> loaded,
                         const UnloadedCopy& roles, CopyMending& out) {
  using game::eu4::script::parser::reads_the_same;
  const auto dropped = [&](std::size_t place) { return std::ranges::find(out.dropped, place) != out.dropped.end(); };
  for (std::size_t place = 0; place < in_copy.ordered().size(); ++place) {
    const auto& [name, site] = in_copy.ordered()[place];
    // The one version of the name the copy keeps, once what is left out is gone.
    const auto places = in_copy.places(name);
    if (!in_copy.smallest(site) || dropped(place) || static_cast<std::size_t>(std::ranges::count_if(places, dropped)) + 1 != places.size() ||
        !in_base.unique(name) || !in_loaded.unique(name))
      continue;
    const Statement& original = statement_at(base, *in_base.find(name));
    if (reads_the_same(statement_at(copy, site), original) || !reads_the_same(statement_at(loaded, *in_loaded.find(name)), original))
      continue;
    if (prefers(roles.preferred, roles.loaded_mod, name)) {
      out.dropped.push_back(place);
      out.restored.push_back(name);
      continue;
    }
    out.other_versions.push_back(name);
  }
}

}  // namespace

std::set<std::string, std::less<>> definition_names(const content::ContentFamilyDescriptor* family,
                                                    std::span<const Statement> statements) {
  std::set<std::string, std::less<>> names;
  const DefinitionSites sites(family, statements);
  for (const auto& [name, site] : sites.ordered()) names.insert(name);
  return names;
}

NameCounts definition_counts(const content::ContentFamilyDescriptor* family, std::span<const Statement> statements) {
  NameCounts counts;
  const DefinitionSites sites(family, statements);
  for (const auto& [name, site] : sites.ordered())
    if (sites.whole(site)) ++counts[name];
  return counts;
}

ModPreferred preferences_in(const project::ResolutionMap* resolutions, std::vector<std::string> files) {
  if (resolutions == nullptr || resolutions->pattern_rules.empty()) return {};
  return [resolutions, files = std::move(files)](std::string_view mod, std::string_view definition) {
    return std::ranges::any_of(resolutions->pattern_rules, [&](const project::PatternRule& rule) {
      return rule.decision.kind == project::ResolutionDecision::Kind::PreferMod && rule.decision.text == mod &&
             rule.address && rule.address->is_match(definition) &&
             std::ranges::any_of(files, [&](const std::string& file) { return rule.file.is_match(file); });
    });
  };
}

CopyMending plan_mending(const content::ContentFamilyDescriptor* family, const UnloadedCopy& roles,
                         std::span<const Statement> copy) {
  const DefinitionSites in_base(family, roles.base);
  const DefinitionSites in_loaded(family, roles.loaded);
  const DefinitionSites in_copy(family, copy);
  CopyMending out;
  plan_left_out(in_copy, copy, in_loaded, roles.loaded, roles, out);
  out.given_back = missing_definitions(in_base, in_loaded, in_copy, roles, nesting_of(family));
  // Only a copy that lacks what the game added since is one made for an older game.
  if (!out.given_back.empty()) plan_other_versions(in_base, roles.base, in_copy, copy, in_loaded, roles.loaded, roles, out);
  out.restored.insert(out.restored.begin(), out.given_back.begin(), out.given_back.end());
  return out;
}

void lend_kept(const content::ContentFamilyDescriptor* family, std::span<const Statement> copy,
               const CopyMending& mending, std::vector<Statement>& loaded) {
  restore_definitions(family, copy, mending.kept_by_entry, loaded);
}

void apply_mending(const content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                   const CopyMending& mending, std::vector<Statement>& copy) {
  if (!mending.dropped.empty()) remove_sites(DefinitionSites(family, copy), mending.dropped, copy);
  restore_definitions(family, base, mending.restored, copy);
}

void restore_definitions(const content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                         std::span<const std::string> names, std::vector<Statement>& copy) {
  if (names.empty()) return;
  const Nesting nesting = nesting_of(family);
  const DefinitionSites in_base(family, base);
  const DefinitionSites in_copy(family, copy);
  const std::set<std::string_view> restored(names.begin(), names.end());
  const auto& ordered = in_base.ordered();

  // The copy's block that takes a nested definition: its series, or its first container of the name.
  const auto block_of = [&](const std::string& container) -> std::optional<std::size_t> {
    if (nesting == Nesting::Missions) {
      const auto* series = in_copy.find(container);
      return series != nullptr ? std::optional(series->top) : std::nullopt;
    }
    const auto found = std::ranges::find_if(copy, [&](const Statement& s) { return is_decision_container(s) && s.key() == container; });
    return found != copy.end() ? std::optional(static_cast<std::size_t>(found - copy.begin())) : std::nullopt;
  };

  // A restored definition goes before the copy's next definition that follows it in the base
  // game within the same block, else at the block's end.
  std::vector<std::pair<std::size_t, Statement>> top_level;
  std::map<std::size_t, std::vector<std::pair<std::size_t, Statement>>> nested;  // by the copy's block
  std::map<std::string, std::vector<Statement>> new_containers;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto& [name, site] = ordered[i];
    if (!restored.contains(name)) continue;
    Statement statement = statement_at(base, site);
    const std::optional<std::size_t> block = site.child ? block_of(site.container) : std::nullopt;
    if (site.child && !block) {
      new_containers[site.container].push_back(std::move(statement));
      continue;
    }
    std::optional<std::size_t> before;
    for (std::size_t j = i + 1; j < ordered.size() && !before; ++j) {
      const auto& [later, later_site] = ordered[j];
      if (later_site.container != site.container || !in_copy.unique(later)) continue;
      const auto* held = in_copy.find(later);
      if (held == nullptr) continue;
      if (!site.child) before = held->top;
      else if (held->top == *block) before = held->child;
    }
    if (!site.child) top_level.emplace_back(before.value_or(copy.size()), std::move(statement));
    else nested[*block].emplace_back(before.value_or(copy[*block].value().items().size()), std::move(statement));
  }
  for (auto& [at, additions] : nested) {
    std::vector<Statement> items(copy[at].value().items().begin(), copy[at].value().items().end());
    insert_at(items, std::move(additions));
    copy[at] = with_items(copy[at], std::move(items));
  }
  insert_at(copy, std::move(top_level));
  for (auto& [container, items] : new_containers)
    copy.push_back(Statement::assignment(container, {}, AstValue::block(std::move(items), {}), {}));
}


std::vector<MendedCopy> plan_unloaded_copies(const content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                                             std::span<const ShippedCopy> copies, const LoadedElsewhere& elsewhere,
                                             const ModPreferred& preferred) {
  if (copies.size() < 2) return {};
  const ShippedCopy& loaded = copies.back();
  std::vector<MendedCopy> out;
  for (const ShippedCopy& copy : copies.first(copies.size() - 1)) {
    if (copy.mod_id == loaded.mod_id || std::ranges::find(out, copy.mod_id, &MendedCopy::mod_id) != out.end()) continue;
    const UnloadedCopy roles{copy.mod_id, loaded.mod_id, base, loaded.statements, elsewhere, preferred};
    auto mending = plan_mending(family, roles, copy.statements);
    if (!mending.empty()) out.push_back({copy.mod_id, std::move(mending)});
  }
  return out;
}

}  // namespace kelm::merge::planning::dag_join
