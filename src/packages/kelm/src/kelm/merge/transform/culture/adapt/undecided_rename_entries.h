#pragma once
// The project-file entries that decide the renames a culture correspondence left undecided, as
// the user would add them to kelm.toml: one `[[cultures.renames]]` entry per undecided culture,
// naming its first candidate, with the file that holds the candidate's group and its digest.

#include <span>
#include <string>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/analyze/definition_module_inputs.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

namespace kelm::merge::transform::culture::adapt {

// One text per undecided rename, in order: the entry, preceded by a line naming the candidates
// to choose from; empty when the candidate's file cannot be found or read.
std::vector<std::string> undecided_rename_entries(const kelm::input::resolve::InputInventory& inputs,
                                                  const model::merge::DefinitionModuleInputs& views,
                                                  std::span<const correspondence::UndecidedCultureRename> undecided);

}  // namespace kelm::merge::transform::culture::adapt
