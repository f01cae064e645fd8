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

  // Each name the file gives one definition, in file order; a repeated name is no definition one
  // can give back.
  const std::vector<std::pair<std::string, Site>>& ordered() const { return ordered_; }
  bool has(std::string_view name) const { return counts_.contains(name); }
  bool unique(std::string_view name) const {
    const auto found = counts_.find(name);
    return found != counts_.end() && found->second == 1;
  }
  const Site* find(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &ordered_[found->second].second;
  }

 private:
  template <typename Keep>
  void add_children(const Statement& block, std::size_t top, const std::string& container, Keep keep) {
    const auto items = block.value().items();
    for (std::size_t child = 0; child < items.size(); ++child)
      if (keep(items[child])) add(container + "/" + std::string(items[child].key()), {top, child, container});
  }

  void add(std::string name, Site site) {
    if (counts_[name]++ == 0) index_.emplace(name, ordered_.size());
    ordered_.emplace_back(std::move(name), std::move(site));
  }

  Nesting nesting_;
  std::vector<std::pair<std::string, Site>> ordered_;
  std::map<std::string, std::size_t, std::less<>> counts_;
  std::map<std::string, std::size_t, std::less<>> index_;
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

}  // namespace

std::set<std::string, std::less<>> definition_names(const content::ContentFamilyDescriptor* family,
                                                    std::span<const Statement> statements) {
  std::set<std::string, std::less<>> names;
  const DefinitionSites sites(family, statements);
  for (const auto& [name, site] : sites.ordered()) names.insert(name);
  return names;
}

RemovalWanted removals_in(const project::ResolutionMap* resolutions, std::vector<std::string> files) {
  if (resolutions == nullptr || resolutions->pattern_rules.empty()) return {};
  return [resolutions, files = std::move(files)](std::string_view mod, std::string_view definition) {
    return std::ranges::any_of(resolutions->pattern_rules, [&](const project::PatternRule& rule) {
      return rule.decision.kind == project::ResolutionDecision::Kind::PreferMod && rule.decision.text == mod &&
             rule.address && rule.address->is_match(definition) &&
             std::ranges::any_of(files, [&](const std::string& file) { return rule.file.is_match(file); });
    });
  };
}

std::vector<std::string> missing_definitions(const content::ContentFamilyDescriptor* family,
                                             std::span<const Statement> base,
                                             const std::set<std::string, std::less<>>& loaded,
                                             std::span<const Statement> copy, std::string_view mod,
                                             const RemovalWanted& wanted) {
  const DefinitionSites in_base(family, base);
  const DefinitionSites in_copy(family, copy);
  std::vector<std::string> out;
  for (const auto& [name, site] : in_base.ordered()) {
    if (!in_base.unique(name) || in_copy.has(name) || !loaded.contains(name)) continue;
    if (site.child && !in_copy.has(site.container) && nesting_of(family) == Nesting::Missions) continue;
    if (wanted && wanted(mod, name)) continue;
    out.push_back(name);
  }
  return out;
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

std::vector<CopyGaps> unloaded_copy_gaps(const content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                                         std::span<const ShippedCopy> copies, const RemovalWanted& wanted) {
  if (copies.size() < 2) return {};
  const auto loaded = definition_names(family, copies.back().statements);
  std::vector<CopyGaps> out;
  for (const ShippedCopy& copy : copies.first(copies.size() - 1)) {
    if (copy.mod_id == copies.back().mod_id) continue;
    auto missing = missing_definitions(family, base, loaded, copy.statements, copy.mod_id, wanted);
    if (!missing.empty()) out.push_back({copy.mod_id, std::move(missing)});
  }
  return out;
}

}  // namespace kelm::merge::planning::dag_join
