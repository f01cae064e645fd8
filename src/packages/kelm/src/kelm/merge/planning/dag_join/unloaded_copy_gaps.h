#pragma once
// A copy of a file that the game does not load changes nothing in the playset, and what it holds
// that the playset loads elsewhere must not come twice. Before a unit is merged, each such copy
// is mended against the copy the game loads at its path:
// - A mod's copy made for an older game lacks every definition the game added since; read against
//   the base game, each absence would look like a removal. Each base-game definition that the
//   loaded copy keeps and the copy lacks is given back as the base game has it (a name the base
//   game repeats, every time it repeats it).
// - A definition whose name the copy holds more often than the loaded copy does, where the
//   playset loads that name (there or, per `LoadedElsewhere`, from another file), is left out:
//   the loaded copy removes it there. The versions the loaded copy holds are the ones kept.
// - Where the copy is one made for an older game, the definitions it has in another version than
//   the base game while the loaded copy keeps the base game's are named: the merge takes the
//   copy's change, since the files cannot tell an old value from an edit; the modder can.
// A `[[resolutions]]` entry (`match = "<file>::<definition>"`, `prefer_mod`) overrides each of
// these for one definition: preferring the copy's mod applies its removal or keeps what it would
// leave out, preferring the loaded copy's mod keeps the base game's version.
// Definitions here are the units the merge decides conflicts by: a top-level definition (an event
// by its id), a decision inside its container, a mission series. Inside a definition a copy does
// hold, its lines merge three ways as they are.

#include <cstddef>
#include <functional>
#include <map>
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
using NameCounts = std::map<std::string, std::size_t, std::less<>>;

// The names of the definitions in `statements`, as the merge tells them apart under `family`:
// "country_event:flavor_eng.1", "country_decisions/my_decision", "my_series/my_mission".
std::set<std::string, std::less<>> definition_names(const game::eu4::content::ContentFamilyDescriptor* family,
                                                    std::span<const Statement> statements);

// How often `statements` define each name the merge decides conflicts by (a mission series, not
// its missions).
NameCounts definition_counts(const game::eu4::content::ContentFamilyDescriptor* family,
                             std::span<const Statement> statements);

// Whether a kelm.toml entry prefers `mod`'s side for `definition`.
using ModPreferred = std::function<bool(std::string_view mod, std::string_view definition)>;

// A `[[resolutions]]` entry whose `match` names one of `files` and the definition, with
// `prefer_mod` set to the mod.
ModPreferred preferences_in(const project::ResolutionMap* resolutions, std::vector<std::string> files);

// Whether the playset loads a definition of the name from a file other than the copy's path.
using LoadedElsewhere = std::function<bool(std::string_view name)>;

// One copy the game does not load, and what decides its mending.
struct UnloadedCopy {
  std::string_view mod;                 // whose copy it is
  std::string_view loaded_mod;          // whose copy of the path the game loads
  std::span<const Statement> base;      // the base game's copy; empty where it has none
  std::span<const Statement> loaded;    // the copy the game loads; empty where it loads none
  LoadedElsewhere elsewhere;            // empty: the folder's files share no names, nothing is left out
  ModPreferred preferred;               // may be empty: no entry prefers anything
};

// What mending one copy does, in the copy's terms.
struct CopyMending {
  std::vector<std::string> given_back;      // in the base game's order
  std::vector<std::string> left_out;        // each name once, in the copy's order
  std::vector<std::string> other_versions;  // taken from the copy; in the copy's order
  std::vector<std::size_t> dropped;         // the copy's definitions that go, by place in file order
  std::vector<std::string> restored;        // the base game's definitions that come in
  // What an entry keeps of the copy that the loaded copy lacks: the loaded copy gets it too, so
  // that no copy removes it.
  std::vector<std::string> kept_by_entry;

  // Nothing to tell: the copy may still lend the loaded copy what an entry keeps.
  bool unlisted() const { return given_back.empty() && left_out.empty() && other_versions.empty(); }
  bool empty() const { return unlisted() && dropped.empty() && kept_by_entry.empty(); }
  friend bool operator==(const CopyMending&, const CopyMending&) = default;
};

CopyMending plan_mending(const game::eu4::content::ContentFamilyDescriptor* family, const UnloadedCopy& roles,
                         std::span<const Statement> copy);

// Puts what an entry keeps of `copy` (as mended, so that the definitions around it stand as the
// merge reads them) into the copy the game loads.
void lend_kept(const game::eu4::content::ContentFamilyDescriptor* family, std::span<const Statement> copy,
               const CopyMending& mending, std::vector<Statement>& loaded);

// Applies `mending`, planned on `copy` as it is, to it.
void apply_mending(const game::eu4::content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                   const CopyMending& mending, std::vector<Statement>& copy);

// Puts the base game's version of each of `names` into `copy`, each before the copy's next
// definition that follows it in the base game, else at the end.
void restore_definitions(const game::eu4::content::ContentFamilyDescriptor* family, std::span<const Statement> base,
                         std::span<const std::string> names, std::vector<Statement>& copy);

// One copy of a file, of the mods that ship it in load order; the last is the one the game loads.
struct ShippedCopy {
  std::string mod_id;
  std::span<const Statement> statements;
};

struct MendedCopy {
  std::string mod_id;
  CopyMending mending;
};

// The mending of every copy but the loaded (last) one, each mod once, copies left as they are
// left out.
std::vector<MendedCopy> plan_unloaded_copies(const game::eu4::content::ContentFamilyDescriptor* family,
                                             std::span<const Statement> base, std::span<const ShippedCopy> copies,
                                             const LoadedElsewhere& elsewhere, const ModPreferred& preferred);

}  // namespace kelm::merge::planning::dag_join
