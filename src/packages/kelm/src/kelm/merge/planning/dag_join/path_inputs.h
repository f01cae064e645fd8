#pragma once
// What a merge unit's file needs before it goes through the DAG pipeline: the dependency graph
// of its contributors, the base game's copy and every mod node's parsed copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/inventory/contributor_file.h"
#include "kelm/playset/dependency/mod_dag.h"
#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/planning/dag_join/unloaded_copy_gaps.h"

namespace kelm::check::runtime {
class VerifiedAstStore;
}
namespace kelm::project {
struct ResolutionMap;
}

namespace kelm::merge::planning::dag_join {

class PlaysetNames;

// One contributing source of a per-path unit; its contributor id is the file's mod id.
struct UnitContributor {
  input::inventory::ContributorFile file;
  std::filesystem::path mod_root;
  std::uint64_t precedence = 0;
  bool is_base = false;
  // A base that is a copy of the earliest mod's file, standing in where the game has none: the
  // merge base only, never the game's own file.
  bool is_merge_base = false;
  bool disabled = false;
  std::optional<std::string> content_hash;  // BLAKE3 of the file's bytes; keys the merge caches

  const std::string& id() const { return file.mod_id; }
  dag::PathContributor path_contributor() const;
};

struct VanillaBaselineRequest {
  std::string_view path;
  std::span<const UnitContributor> contributors;
  const dag::ModDag& mod_dag;
  const dag::ReplacePathPolicy& replace_policy;
  const dag::DependencyOverrides& overrides;
  const check::runtime::VerifiedAstStore* store = nullptr;
  // The run's resolutions: an entry may apply a removal that an unloaded copy's gap would not.
  const project::ResolutionMap* resolutions = nullptr;
  // What the playset loads from the unit's folder: a copy the game does not load leaves out what
  // the playset loads from another file.
  const PlaysetNames* playset_names = nullptr;
};

struct PathInputs {
  dag::PathDag dag;
  std::optional<game::eu4::script::ParsedScriptFile> vanilla;
  std::unordered_map<std::string, game::eu4::script::ParsedScriptFile> contributors;  // one per DAG node
};

// The base game's copy and each DAG node's copy; each copy the game does not load is mended
// against the loaded one (unloaded_copy_gaps.h).
std::expected<PathInputs, std::string> vanilla_baseline(const VanillaBaselineRequest& request);

// How `vanilla_baseline` mends the copies the game does not load (in load order, the loaded one
// last) against the loaded one.
std::vector<MendedCopy> plan_path_mending(const VanillaBaselineRequest& request,
                                          const game::eu4::content::ContentFamilyDescriptor* family,
                                          std::span<const Statement> base, std::span<const ShippedCopy> copies);

// The copies of the request's unit (each mod's from `file_of`) as `vanilla_baseline` mends them,
// by mod, only those mending changes: what the unit's records and questions show of each mod is
// what the merge merged.
std::map<std::string, std::shared_ptr<const game::eu4::script::ParsedScriptFile>, std::less<>> mended_copies(
    const VanillaBaselineRequest& request, const game::eu4::script::ParsedScriptFile* base,
    const std::function<const game::eu4::script::ParsedScriptFile*(const std::string& mod)>& file_of);

// The vanilla file, else the first DAG node's file; tells what kind of file the path holds.
const game::eu4::script::ParsedScriptFile* first_contributor_entry(
    const dag::PathDag& dag, const std::optional<game::eu4::script::ParsedScriptFile>& vanilla,
    const std::unordered_map<std::string, game::eu4::script::ParsedScriptFile>& contributors);

}  // namespace kelm::merge::planning::dag_join
