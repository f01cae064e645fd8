#pragma once
// Which definitions the playset loads in the folders whose files share one namespace of names
// (events, decisions, missions): per game path the copy the game loads, the last of the path's
// contributors as a per-path unit orders them (replace_path honoured as there). A copy the game does
// not load may hold a definition the playset loads from another file of its folder; merging both
// would write the name twice. Each folder is read once, when a unit first asks about it.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"
#include "kelm/playset/dependency/mod_dag.h"

namespace kelm::merge::planning::dag_join {

class PlaysetNames {
 public:
  PlaysetNames(const input::resolve::InputInventory& inventory, const dag::ModDag& mod_dag,
               dag::ReplacePathPolicy replace_policy);
  ~PlaysetNames();

  // Whether the playset loads a definition of `name` from a file of `path`'s folder other than
  // `path`; false outside the folders above.
  bool loads_elsewhere(std::string_view path, std::string_view name) const;

  // The same, bound to one path; empty outside the folders above.
  LoadedElsewhere for_path(std::string_view path) const;

 private:
  struct Folder;
  const Folder& folder(std::string_view name) const;
  const input::resolve::InventoryContributor* loaded_copy(
      const std::string& path, const std::vector<input::resolve::InventoryContributor>& records) const;

  const input::resolve::InputInventory& inventory_;
  const dag::ModDag& mod_dag_;
  dag::ReplacePathPolicy replace_policy_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::unique_ptr<Folder>, std::less<>> folders_;
};

}  // namespace kelm::merge::planning::dag_join
