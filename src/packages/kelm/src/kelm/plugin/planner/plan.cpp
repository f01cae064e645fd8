/*
 * Turns the enabled selections into a load order and a list of problems. plan() looks each
 * selection up in the catalogue, and the checks that follow append to one shared error list.
 * viable_set reads that list to drop the plug-ins involved, so the checks must run before it, and
 * load_order then sorts what is left. A problem does not stop the planning: the order still holds
 * the plug-ins that are not blocked, but it comes back empty on a cycle.
 */
#include "kelm/plugin/planner/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "kelm/util/ascii.h"

namespace kelm::plugin::planner {
namespace {

using manifest::Manifest;
using Resolved = std::map<std::string, const Manifest*>;  // by id, so walks go in id order

// Disabled selections are not counted, so one enabled and one disabled entry for an id are no
// duplicate. The result is sorted and free of repeats, being built from a set; plan() relies on
// that for its binary search.
std::vector<std::string> duplicated_ids(std::span<const selection::Selection> selections) {
  std::set<std::string> seen;
  std::set<std::string> twice;
  for (const auto& s : selections) {
    if (s.enabled && !seen.insert(s.id).second) twice.insert(s.id);
  }
  return {twice.begin(), twice.end()};
}

// The first problem of a selection that keeps it from being resolved, if any.
std::optional<PlanProblem> resolution_problem(const PlanTarget& target, const selection::Selection& s,
                                              const Manifest* m) {
  // The null test has to come first, as the rest reads the manifest.
  if (m == nullptr) return problem::Missing{s.id, s.version};
  const auto& t = m->target;
  if (t.game != target.game) {
    return problem::Incompatible{s.id, fmt::format("declares game {}, not {}", t.game, target.game)};
  }
  if (t.platform != target.platform) {
    return problem::Incompatible{s.id, fmt::format("declares platform {}, not {}", t.platform, target.platform)};
  }
  if (!t.game_versions.matches(target.game_version)) {
    return problem::Incompatible{s.id, fmt::format("declares game versions {}, which excludes {}",
                                                   t.game_versions.to_string(), target.game_version.to_string())};
  }
  // Only native plug-ins talk to the host's ABI; its supported major version is 1.
  if (m->entry.kind == manifest::Kind::Native && t.abi_major && *t.abi_major != 1) {
    return problem::UnsupportedAbi{s.id, *t.abi_major};
  }
  return std::nullopt;
}

const Manifest* find_exact(const Catalogue& catalogue, const selection::Selection& s) {
  const auto versions = catalogue.find(s.id);
  if (versions == catalogue.end()) return nullptr;
  // Equality includes build metadata, which the map's order also distinguishes.
  const auto found = versions->second.find(s.version);
  return found == versions->second.end() ? nullptr : &found->second;
}

void check_dependencies(const Resolved& set, std::vector<PlanProblem>& errors) {
  for (const auto& [id, m] : set) {
    for (const auto& dep : m->depends) {
      std::string requires_text = fmt::format("{} {}", dep.id, dep.version.to_string());
      const auto found = set.find(dep.id);
      if (found == set.end()) {
        errors.push_back(problem::Dependency{id, std::move(requires_text), "not enabled or not resolvable"});
      } else if (!dep.version.matches(found->second->plugin.version)) {
        errors.push_back(problem::Dependency{
            id, std::move(requires_text),
            fmt::format("resolved {} does not satisfy the requirement", found->second->plugin.version.to_string())});
      }
    }
  }
}

void check_conflicts(const Resolved& resolved, std::vector<PlanProblem>& errors) {
  std::set<std::pair<std::string, std::string>> reported;
  for (const auto& [id, m] : resolved) {
    for (const auto& conflict : m->conflicts) {
      const auto other = resolved.find(conflict.id);
      if (other == resolved.end() || !conflict.version.matches(other->second->plugin.version)) continue;
      // The pair is put in sorted order first, so a conflict declared by both sides gives one
      // problem. For "a" against "b" and "b" against "a" the key is ("a", "b") both times, and the
      // one found first, with the reason from "a", stays.
      if (!reported.insert(std::minmax(id, conflict.id)).second) continue;
      errors.push_back(problem::Conflict{id, conflict.id, conflict.reason});
    }
  }
}

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Compares only the file name, without folder and letter case, and the contents play no part: the
// entries "Mod.dll" and "bin/mod.dll" of two plug-ins collide even if the files are identical.
void check_entry_names(const Resolved& resolved, std::vector<PlanProblem>& errors) {
  std::map<std::string, std::vector<std::string>> by_name;
  for (const auto& [id, m] : resolved) by_name[util::ascii_lowercase(file_name(m->entry.path))].push_back(id);
  for (auto& [name, ids] : by_name) {
    if (ids.size() > 1) errors.push_back(problem::FileCollision{name, std::move(ids)});
  }
}

// The digest of the file the entry names; nothing when the files list lacks it.
std::optional<std::string> entry_content(const Manifest& m) {
  const std::string entry = slashed(m.entry.path);
  for (const auto& file : m.files) {
    // Both sides get forward slashes and are compared without case, so "bin\Mod.dll" finds
    // "bin/mod.dll". The digest is lowercased so that the same hex in another case counts as
    // equal.
    if (util::ascii_iequal(slashed(file.path), entry)) return util::ascii_lowercase(file.sha256);
  }
  return std::nullopt;
}

// Here a DLL name may occur more than once as long as the digests agree. If one plug-in lists
// "x.dll" with "AB" and another with "ab", the set holds one value and nothing is reported; if one
// of them has it as an entry missing from its files list, the set holds two and both ids are
// named.
void check_dll_contents(const Resolved& resolved, std::vector<PlanProblem>& errors) {
  struct Seen {
    std::set<std::optional<std::string>> contents;  // an absent digest is one more value
    std::set<std::string> ids;
  };
  std::map<std::string, Seen> by_name;
  for (const auto& [id, m] : resolved) {
    auto record = [&](std::string name, std::optional<std::string> content) {
      Seen& seen = by_name[std::move(name)];
      seen.contents.insert(std::move(content));
      seen.ids.insert(id);
    };
    record(util::ascii_lowercase(file_name(slashed(m->entry.path))), entry_content(*m));
    for (const auto& file : m->files) {
      if (util::ascii_lowercase(file.path).ends_with(".dll")) {
        record(util::ascii_lowercase(file_name(file.path)), util::ascii_lowercase(file.sha256));
      }
    }
  }
  for (auto& [name, seen] : by_name) {
    if (seen.contents.size() > 1) errors.push_back(problem::FileCollision{name, {seen.ids.begin(), seen.ids.end()}});
  }
}

// Missing, Incompatible and UnsupportedAbi need no case: those found before this runs belong to
// selections that were never resolved. A conflict blocks both sides, not only the one that
// declared it.
std::set<std::string> blocked_ids(const std::vector<PlanProblem>& errors) {
  std::set<std::string> blocked;
  for (const auto& e : errors) {
    if (const auto* p = std::get_if<problem::DuplicateSelection>(&e)) blocked.insert(p->id);
    if (const auto* p = std::get_if<problem::Dependency>(&e)) blocked.insert(p->id);
    if (const auto* p = std::get_if<problem::Conflict>(&e)) blocked.insert({p->id, p->with});
    if (const auto* p = std::get_if<problem::FileCollision>(&e)) blocked.insert(p->ids.begin(), p->ids.end());
  }
  return blocked;
}

void remove_blocked(Resolved& set, const std::vector<PlanProblem>& errors) {
  for (const auto& id : blocked_ids(errors)) set.erase(id);
}

// Blocked plug-ins leave, which can break the dependencies of others; repeat until none does.
Resolved viable_set(Resolved set, std::vector<PlanProblem>& errors) {
  remove_blocked(set, errors);
  // With "b" needing a blocked "a", and "c" needing "b", the first pass drops "b", the second "c",
  // and the third changes nothing and ends the loop. A dropped plug-in is no longer checked, so
  // its errors are not added twice.
  for (;;) {
    const std::size_t size = set.size();
    check_dependencies(set, errors);
    remove_blocked(set, errors);
    if (set.size() == size) return set;
  }
}

// Topological order taking, among the free plug-ins, the earliest phase and then the smallest
// id. Nothing when constraints remain unmet: then the cycle is reported.
std::vector<PlannedPlugin> load_order(const Resolved& viable, std::vector<PlanProblem>& errors) {
  std::map<std::string, std::set<std::string>> predecessors;
  for (const auto& [id, m] : viable) {
    auto& mine = predecessors[id];
    for (const auto& dep : m->depends) {
      if (viable.contains(dep.id)) mine.insert(dep.id);
    }
    for (const auto& after : m->load_after) {
      if (viable.contains(after)) mine.insert(after);
    }
    for (const auto& before : m->load_before) {
      // This is the reverse edge: the plug-in becomes a predecessor of the one it names. Names
      // outside the viable set are skipped, so ordering wishes about absent plug-ins have no
      // effect.
      if (viable.contains(before)) predecessors[before].insert(id);
    }
  }
  std::vector<PlannedPlugin> order;
  std::map<std::string, std::size_t> in_degree;
  // Predecessors are sets, so a plug-in named in both `depends` and `load_after` counts once,
  // which matches the single decrement below.
  for (const auto& [id, preds] : predecessors) in_degree[id] = preds.size();
  while (!in_degree.empty()) {
    const Manifest* next = nullptr;
    std::string next_id;
    for (const auto& [id, degree] : in_degree) {
      const Manifest* m = viable.at(id);
      if (degree == 0 && (next == nullptr || m->entry.phase < next->entry.phase)) {
        next = m;
        next_id = id;
      }
    }
    if (next == nullptr) {
      std::vector<std::string> ids;
      // What is left includes plug-ins that only wait for one in the cycle, so the list can be
      // longer than the cycle itself.
      for (const auto& entry : in_degree) ids.push_back(entry.first);
      errors.push_back(problem::Cycle{std::move(ids)});
      return {};
    }
    order.push_back({next_id, next->plugin.version, next->entry.kind, next->entry.phase});
    in_degree.erase(next_id);
    for (auto& [id, degree] : in_degree) {
      if (predecessors.at(id).contains(next_id)) --degree;
    }
  }
  return order;
}

void check_phases(const std::vector<PlannedPlugin>& order, std::vector<PlanProblem>& errors) {
  for (std::size_t i = 1; i < order.size(); ++i) {
    // The sort takes the earliest free phase, so a step back means this plug-in was held up by the
    // one before it. If an `entry` plug-in depends on a `deferred` one, the values go from 2 to 1
    // and the `entry` one is reported.
    if (order[i].phase < order[i - 1].phase) {
      errors.push_back(
          problem::Incompatible{order[i].id, "ordering requires a later startup phase before an earlier one"});
    }
  }
}

}  // namespace

LaunchPlan plan(const PlanTarget& target, const Catalogue& catalogue,
                std::span<const selection::Selection> selections) {
  LaunchPlan out;
  const std::vector<std::string> duplicates = duplicated_ids(selections);
  for (const auto& id : duplicates) out.errors.push_back(problem::DuplicateSelection{id});

  Resolved resolved;
  for (const auto& s : selections) {
    // All entries of a duplicated id are left out, whatever their versions; the id was already
    // reported above.
    if (!s.enabled || std::ranges::binary_search(duplicates, s.id)) continue;
    const Manifest* m = find_exact(catalogue, s);
    if (auto problem = resolution_problem(target, s, m)) {
      out.errors.push_back(std::move(*problem));
    } else {
      resolved.emplace(s.id, m);
    }
  }

  check_dependencies(resolved, out.errors);
  check_conflicts(resolved, out.errors);
  check_entry_names(resolved, out.errors);
  check_dll_contents(resolved, out.errors);
  const Resolved viable = viable_set(resolved, out.errors);
  const std::size_t errors_before = out.errors.size();
  out.order = load_order(viable, out.errors);
  // load_order reports a cycle through the error list, so growth of that list is the sign of one.
  const bool cycle = out.errors.size() != errors_before;
  if (!cycle) check_phases(out.order, out.errors);
  return out;
}

}  // namespace kelm::plugin::planner
