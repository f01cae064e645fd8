#pragma once
// A merged definition that calls a scripted trigger, a scripted effect or an event, or names a
// modifier, that nothing the merged mod loads defines runs in the game what no mod wrote: a
// trigger the game cannot find is never true, an effect or a modifier does nothing. That happens
// where the definition of the call stood in a file the merged mod does not load as its mod wrote
// it (another mod's copy of a path the base game lacks wins there, as in the playset). The pass
// below reads the merged mod as the game loads it, once the units are written, and gives each
// such definition the version the playset loads, where that version does not make the call; the
// report and the review list it.

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/unit_run_context.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::merge::output::materialize {

// What the mods define, file by file: their definitions and the names the game knows without a
// definition (advisor types, institutions, areas). Moved out of the mods' semantic records, which
// the run releases before the units are merged.
struct ModDefinitions {
  model::semantic::SemanticIndex records;
};
ModDefinitions take_mod_definitions(input::resolve::InputInventory& inventory);

struct LoadedMergeShape {
  const std::set<std::string>& replaced;  // the folders the merged descriptor hides from the base game
  std::string_view indent;                // the merge's indentation of script text
  bool drop_unread_decimals = true;
  const std::map<std::string, std::string, std::less<>>& mod_versions;
};

// Gives each merged definition that makes a call nothing loaded answers, and whose playset version
// does not make it, the playset's version, until no fallback takes away a definition that
// another merged definition calls. Each is listed as a conflict of its definition.
std::expected<void, error::MergeError> keep_playset_versions_of_unresolved_calls(
    const UnitRunContext& context, UnitRunRecords& records, const model::merge::MergePlanResult& plan,
    const ModDefinitions& mods, const LoadedMergeShape& shape);

}  // namespace kelm::merge::output::materialize
