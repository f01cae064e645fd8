#pragma once
// The transformation records of the GUI migration, one per mod: the decision's files, the mod's
// custom GUI documents with the migrated buttons hidden, and the notes of what stayed and why.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/gui/decision/decision_route.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/transform/gui/adapt/gui_sources.h"
#include "kelm/merge/transform/prepared_transformation.h"

namespace kelm::merge::transform::gui::adapt {

// "kept in GUI: {widget}: {reasons joined by "; "}" per kept action.
std::vector<std::string> kept_action_lines(std::span<const game::eu4::gui::decision::KeptAction> kept);

// A record that only reports: its notes, and the mod's custom GUI paths as affected.
PreparedTransformation record_without_decision(std::string_view mod_id, std::vector<std::string> notes,
                                               std::span<const std::string> custom_gui_paths);

struct DecisionRecordInputs {
  std::string_view mod_id;
  std::span<const std::string> custom_gui_paths;
  const std::map<std::string, check::runtime::SharedAst, std::less<>>& custom_gui_trees;
  std::string_view indent;
  const input::SourceBindings& bindings;
};

// The record of a mod whose route gave a decision; `notes` are the mod's kept lines so far.
std::expected<PreparedTransformation, error::MergeError> record_with_decision(
    const DecisionRecordInputs& inputs, game::eu4::gui::decision::GeneratedDecision decision, std::vector<std::string> notes);

}  // namespace kelm::merge::transform::gui::adapt
