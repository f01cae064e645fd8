#pragma once
// A definition that no two sources changed is written as its source wrote it. The merge lowers
// every definition to a canonical tree (one-child boolean blocks flattened, children ordered),
// which means the same to the game but is not what the modder wrote; a definition that nobody
// merged has no reason to change, and a modder comparing the merged mod with the mods should
// find it as it was.

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/backend/conflict_fallback.h"

namespace kelm::merge::backend {

// The parsed file of a contributor by its id; null when there is none.
using ContributorFileLookup = std::function<const game::eu4::script::ParsedScriptFile*(std::string_view)>;

// Replaces each top-level definition of `merged` (told apart by `label_of`, an event by its id)
// that no mod of `mods` changed from the base
// game's, or that one mod alone changed, with that source's own statement, where the two mean
// the same at `path`; inside a definition two mods changed, the same for each block one source
// alone changed. A definition written n times pairs copy by copy with sides that write it n
// times; one that a side writes another number of times, and any whose comparison fails, stays
// as merged, and so does every definition whose label is in `as_loaded` (a conflicting one that
// stands as the playset loads it). Returns how many were replaced.
std::size_t keep_single_source_text(std::vector<game::eu4::script::parser::AstStatement>& merged,
                                    const game::eu4::script::ParsedScriptFile* base,
                                    std::span<const std::string> mods, const ContributorFileLookup& file_of,
                                    std::string_view path, const game::eu4::content::MergePolicies& policies,
                                    const DefinitionLabeler& label_of,
                                    const std::set<std::string, std::less<>>& as_loaded = {});

}  // namespace kelm::merge::backend
