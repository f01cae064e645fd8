#pragma once
// The project-file entries that decide the renames a culture correspondence left undecided, as
// the user would add them to kelm.toml, with the file that holds the candidates' group and its
// digest. A culture with several equal candidates gets the one named like it, or a `to` left for
// the user to choose; a fold of several cultures into one gets one rename, for its first culture,
// since the project file maps one culture to each target.

#include <span>
#include <string>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/definition_module_inputs.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

namespace kelm::merge::transform::culture::adapt {

// One text per undecided rename, in order: the entry, preceded by a line naming the candidates
// to choose from (a fold's later cultures name the entry that decides them); empty when the
// candidate's file cannot be found or read.
std::vector<std::string> undecided_rename_entries(const kelm::input::resolve::InputInventory& inputs,
                                                  const model::merge::DefinitionModuleInputs& views,
                                                  std::span<const correspondence::UndecidedCultureRename> undecided);

}  // namespace kelm::merge::transform::culture::adapt
