#pragma once
// A copy of a file that the game does not load changes nothing in the playset. A mod's copy made
// for an older game lacks every definition the game added since; read against the base game,
// each absence would look like a removal, and the merge would drop what the playset loads. So
// before a unit is merged, each base-game definition that the side the game loads keeps and such
// a copy lacks is given back to the copy as the base game has it: the copy leaves it unchanged.
// Definitions here are the units the merge decides conflicts by: a top-level definition (an
// event by its id), a decision inside its container, a mission inside its series. Inside a
// definition a copy does hold, its lines merge three ways as they are.

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/content_family_descriptor.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::project {
struct ResolutionMap;
}

namespace kelm::merge::planning::dag_join {

using Statement = game::eu4::script::parser::AstStatement;

// The names of the definitions in `statements`, as the merge tells them apart under `family`:
// "country_event:flavor_eng.1", "country_decisions/my_decision", "my_series/my_mission".
std::set<std::string, std::less<>> definition_names(const game::eu4::content::ContentFamilyDescriptor* family,
                                                    std::span<const Statement> statements);

// Whether `mod` removes `definition` on purpose: the modder said so in kelm.toml.
using RemovalWanted = std::function<bool(std::string_view mod, std::string_view definition)>;

// A `[[resolutions]]` entry whose `match` names one of `files` and the definition, with
// `prefer_mod` set to the mod whose copy lacks it, applies that mod's removal.
RemovalWanted removals_in(const project::ResolutionMap* resolutions, std::vector<std::string> files);

// The definitions of `base` (in its order) that `loaded` names and `copy` lacks, except those
// `mod` removes on purpose.
std::vector<std::string> missing_definitions(const game::eu4::content::ContentFamilyDescriptor* family,
                                             std::span<const Statement> base,
                                             const std::set<std::string, std::less<>>& loaded,
                                             std::span<const Statement> copy, std::string_view mod,
                                             const RemovalWanted& wanted);

// Puts the base game's version of each of `names` (from `missing_definitions`) into `copy`, each
// before the copy's next definition that follows it in the base game, else at the end.
void restore_definitions(const game::eu4::content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                         std::span<const std::string> names, std::vector<Statement>& copy);

// One copy of a file, of the mods that ship it in load order; the last is the one the game loads.
struct ShippedCopy {
  std::string mod_id;
  std::span<const Statement> statements;
};

// What one mod's copy lacks that the loaded copy keeps.
struct CopyGaps {
  std::string mod_id;
  std::vector<std::string> definitions;
};

// The gaps of every copy but the loaded (last) one, each mod once, copies without gaps left out.
std::vector<CopyGaps> unloaded_copy_gaps(const game::eu4::content::ContentFamilyDescriptor* family,
                                         std::span<const Statement> base, std::span<const ShippedCopy> copies,
                                         const RemovalWanted& wanted);

}  // namespace kelm::merge::planning::dag_join
