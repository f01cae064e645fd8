#pragma once
// The plan of a merge's culture adaptation: every contributor's culture module read as one
// catalogue, the reviewed renames checked against those views, the correspondence of the base
// game and the mods, the mapping it implies, and every contributor file that names a renamed
// culture rewritten; what cannot be proved is kept as review text with the paths it concerns.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/definition_module_inputs.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"
#include "kelm/merge/transform/culture/parameters/culture_parameter_review.h"
#include "kelm/merge/transform/prepared_transformation.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::transform::culture::adapt {

struct CulturePlan {
  // Review texts: while there is one, the adaptation is withheld.
  std::vector<std::string> notes;
  std::vector<std::string> group_move_notes;  // one per culture group move
  std::vector<DerivedDocument> documents;     // the rewritten contributor files
  std::optional<correspondence::CultureCorrespondence> correspondence;
  game::eu4::cultures::CultureMapping mapping;  // empty unless the plan is complete
  std::set<model::game_path::GamePathBuf> paths;  // rewritten or held back for review
  // Renames the catalogues cannot decide, and the files that name one of those cultures: only
  // these wait for the user's decision, the rest of the adaptation goes ahead without them.
  std::vector<correspondence::UndecidedCultureRename> undecided;
  std::map<std::string, std::set<model::game_path::GamePathBuf>> undecided_paths;  // by undecided culture
  std::vector<std::string> undecided_entries;  // per undecided rename, the kelm.toml entry that decides it
  // The calls and defaults that hand a renamed culture to a parameter, each waiting for its answer.
  std::vector<parameters::ParameterQuestion> parameter_questions;
};

// What the plan is given besides the analysed inputs.
struct CulturePlanArguments {
  const model::merge::ModuleViewOptions& loader;
  bool include_base = false;  // the loader's flag
  std::string_view indent;    // of the rewritten files
  std::span<const project::cultures::CultureRenameEntry> renames;  // reviewed, in file order
  bool no_user_filters = true;
  std::span<const project::cultures::CultureParameterDecision> parameters = {};  // reviewed calls
};

// The whole family left to the ordinary merge when there is no analysed base game, no culture
// unit in the merge plan, or a culture module that cannot be loaded or read (the last two say
// why in a warning). Fails when a contributor file cannot be had or written back.
std::expected<CulturePlan, error::MergeError> plan_culture_adaptation(const kelm::input::resolve::InputInventory& inputs,
                                                                      const CulturePlanArguments& arguments);

}  // namespace kelm::merge::transform::culture::adapt
